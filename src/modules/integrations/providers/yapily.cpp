// Yapily: bank transactions read with the application's Basic credentials
// and the consent token of the company's consent.
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/form_fields.hpp"
#include "modules/integrations/providers/psd2_import.hpp"
#include "modules/integrations/psd2.hpp"

namespace morvinta::integrations {

namespace {

constexpr std::chrono::seconds kTimeout{15};

std::optional<std::string> text_of(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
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
  const Json& e = element.json();
  if (!e.is_object()) return std::nullopt;
  Psd2Transaction t;
  const auto id = text_of(element.at("id").json());
  if (!id) return std::nullopt;
  t.id = *id;
  // The amount from the text the number was written as, so 12.34 stays 12.34
  // and long amounts keep every digit.
  const bool nested = e.contains("transactionAmount") && e["transactionAmount"].is_object() &&
                      e["transactionAmount"].contains("amount");
  const ExactNode found = nested ? element.at_pointer("/transactionAmount/amount") : element.at("amount");
  std::optional<core::Decimal> amount = found.number();
  if (!amount) {
    const auto text = text_of(element.at("amount").json());
    if (text) amount = core::Decimal::try_parse_scientific(*text);
  }
  if (!amount) return std::nullopt;
  t.amount = *amount;
  const bool nested_currency = e.contains("transactionAmount") && e["transactionAmount"].is_object() &&
                               e["transactionAmount"].contains("currency");
  t.currency =
      text_of(nested_currency ? e["transactionAmount"]["currency"] : element.at("currency").json()).value_or("EUR");
  t.description = text_of(e.contains("description") ? e["description"] : element.at("reference").json()).value_or("");
  t.date = text_of(e.contains("date") ? e["date"] : element.at("bookingDateTime").json()).value_or("");
  const Json& payee = element.at_pointer("/payeeDetails/name").json();
  const bool has_payee = e.contains("payeeDetails") && e["payeeDetails"].is_object() &&
                         e["payeeDetails"].contains("name");
  t.counterparty_name = text_of(has_payee ? payee : element.at_pointer("/payerDetails/name").json());
  return t;
}

TransactionPage parse_yapily_transaction_page(const ExactAnswer& page) {
  TransactionPage out;
  const ExactNode items = page.root().at("data");
  if (items.json().is_array()) {
    for (std::size_t i = 0; i < items.json().size(); ++i) {
      if (auto t = map_yapily_transaction(items.at(i))) out.transactions.push_back(std::move(*t));
    }
  }
  const auto next = text_of(page.root().at_pointer("/meta/pagination/next").json());
  if (next && !next->empty()) out.next_page_token = *next;
  return out;
}

std::shared_ptr<const IntegrationProvider> make_yapily_provider() { return std::make_shared<YapilyProvider>(); }

}  // namespace morvinta::integrations
