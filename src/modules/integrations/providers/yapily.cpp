// Yapily: bank transactions read with the application's Basic credentials
// and the consent token of the company's consent.
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/form_fields.hpp"
#include "modules/integrations/providers/psd2_import.hpp"
#include "modules/integrations/psd2.hpp"

namespace morvinta::integrations {

namespace {

constexpr std::chrono::seconds kTimeout{15};

// The first source when it is there, whatever it holds; else the second.
ExactNode either(const ExactNode& element, const char* first, const char* second) {
  return element.has(first) ? element.at_pointer(first) : element.at_pointer(second);
}

class YapilyProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "yapily"; }
  std::string_view api_version() const override { return "v2"; }
  std::string_view docs_url() const override { return "https://docs.yapily.com/api/reference"; }
  std::vector<ProviderField> credential_fields() const override {
    return {form_field("application_id", "integrations.field.application_id", FieldKind::Text),
            form_field("application_secret", "integrations.field.application_secret", FieldKind::Password)};
  }
  std::vector<ProviderField> config_fields() const override { return {}; }
  bool supports_sandbox() const override { return true; }

  void test_connection(const SyncContext& context) const override {
    const YapilyClientConfig yapily = parse_yapily_config(context.config, context.credentials);
    core::OutboundRequest request;
    request.url = yapily.base_url + "/me";
    request.headers = {"Authorization: " + basic_auth_header(yapily)};
    const auto response = send_provider_request(std::move(request), kTimeout, &context);
    if (response.status >= 200 && response.status <= 299) return;
    if (response.status == 401) {
      fail(ErrorKind::InvalidCredentials, "Yapily wees de application credentials af (401)");
    }
    fail_with_status("Yapily /me", response);
  }

  SyncOutcome sync(const SyncContext& context) const override {
    const YapilyClientConfig yapily = parse_yapily_config(context.config, context.credentials);
    return run_psd2_sync(context, kind(), [&](const ActiveConsent& consent, const std::string& token,
                                              const std::optional<std::string>& page_token) {
      core::OutboundRequest request;
      request.url = yapily.base_url + "/accounts/" + url_encode(consent.bank_id) + "/transactions?limit=100";
      if (page_token) request.url += "&cursor=" + url_encode(*page_token);
      request.headers = {"Authorization: " + basic_auth_header(yapily), "consent: " + token};
      const auto response = send_provider_request(std::move(request), kTimeout, &context);
      if (response.status < 200 || response.status > 299) fail_with_status("Yapily /transactions", response);
      return parse_yapily_transaction_page(parse_exact_answer(response));
    });
  }
};

}  // namespace

std::optional<Psd2Transaction> map_yapily_transaction(const ExactNode& element) {
  if (!element.json().is_object()) return std::nullopt;
  Psd2Transaction t;
  const auto id = element.at("id").text();
  if (!id) return std::nullopt;
  t.id = *id;
  // The amount from the text the number was written as, so 12.34 stays 12.34
  // and long amounts keep every digit.
  std::optional<core::Decimal> amount = either(element, "/transactionAmount/amount", "/amount").number();
  if (!amount) {
    if (const auto text = element.at("amount").text()) amount = core::Decimal::try_parse_scientific(*text);
  }
  if (!amount) return std::nullopt;
  t.amount = *amount;
  t.currency = either(element, "/transactionAmount/currency", "/currency").text().value_or("EUR");
  t.description = either(element, "/description", "/reference").text().value_or("");
  t.date = either(element, "/date", "/bookingDateTime").text().value_or("");
  t.counterparty_name = either(element, "/payeeDetails/name", "/payerDetails/name").text();
  return t;
}

TransactionPage parse_yapily_transaction_page(const ExactAnswer& page) {
  return read_transaction_page(page, "/data", "/meta/pagination/next", map_yapily_transaction);
}

std::shared_ptr<const IntegrationProvider> make_yapily_provider() { return std::make_shared<YapilyProvider>(); }

}  // namespace morvinta::integrations
