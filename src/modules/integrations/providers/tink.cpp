// Tink: bank transactions through its account-information interface (data
// version 2), read with the access token of the company's consent.
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/form_fields.hpp"
#include "modules/integrations/providers/psd2_import.hpp"
#include "modules/integrations/psd2.hpp"

namespace morvinta::integrations {

namespace {

constexpr std::chrono::seconds kTimeout{15};

class TinkProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "tink"; }
  std::string_view api_version() const override { return "v1+data/v2"; }
  std::string_view docs_url() const override { return "https://docs.tink.com/api"; }
  std::vector<ProviderField> credential_fields() const override {
    return {form_field("client_id", "integrations.field.client_id", FieldKind::Text),
            form_field("client_secret", "integrations.field.client_secret", FieldKind::Password)};
  }
  std::vector<ProviderField> config_fields() const override { return {}; }
  bool supports_sandbox() const override { return true; }

  // Only proves that both credentials are filled in: Tink has no call that
  // checks them without a user's consent.
  void test_connection(const SyncContext& context) const override {
    (void)parse_psd2_client_config(context.config, context.credentials);
  }

  SyncOutcome sync(const SyncContext& context) const override {
    const TinkClientConfig tink = parse_psd2_client_config(context.config, context.credentials);
    return run_psd2_sync(context, kind(), [&](const ActiveConsent& consent, const std::string& token,
                                              const std::optional<std::string>& page_token) {
      core::OutboundRequest request;
      request.url = tink.api_base_url + "/data/v2/transactions?accountIdIn=" + url_encode(consent.bank_id) +
                    "&pageSize=100";
      if (page_token) request.url += "&pageToken=" + url_encode(*page_token);
      request.headers = {"Authorization: Bearer " + token};
      const auto response = send_provider_request(std::move(request), kTimeout, &context);
      if (response.status < 200 || response.status > 299) fail_with_status("Tink /transactions", response);
      return parse_tink_transaction_page(parse_exact_answer(response));
    });
  }
};

}  // namespace

std::optional<Psd2Transaction> map_tink_transaction(const ExactNode& element) {
  if (!element.json().is_object()) return std::nullopt;
  Psd2Transaction t;
  const auto id = element.at("id").text();
  if (!id) return std::nullopt;
  t.id = *id;
  const auto unscaled_text = element.at_pointer("/amount/value/unscaledValue").text();
  const auto unscaled = unscaled_text ? read_whole_number<std::int64_t>(*unscaled_text) : std::nullopt;
  if (!unscaled) return std::nullopt;
  const auto scale_text = element.at_pointer("/amount/value/scale").text();
  const std::uint32_t scale = scale_text ? read_whole_number<std::uint32_t>(*scale_text).value_or(2) : 2;
  // A scale beyond what the amount type holds cannot be stored exactly.
  if (scale > core::Decimal::kMaxScale) return std::nullopt;
  t.amount = core::Decimal::from_scaled(*unscaled, scale);
  t.currency = element.at_pointer("/amount/currencyCode").text().value_or("EUR");
  auto description = element.at_pointer("/descriptions/display").text();
  if (!description) description = element.at("description").text();
  t.description = description.value_or("");
  auto date = element.at_pointer("/dates/booked").text();
  if (!date) date = element.at("date").text();
  t.date = date.value_or("");
  // The other party is the payer; the aggregator's own transaction id is no name.
  t.counterparty_name = element.at_pointer("/counterparties/payer/name").text();
  return t;
}

TransactionPage parse_tink_transaction_page(const ExactAnswer& page) {
  return read_transaction_page(page, "/transactions", "/nextPageToken", map_tink_transaction);
}

std::shared_ptr<const IntegrationProvider> make_tink_provider() { return std::make_shared<TinkProvider>(); }

}  // namespace morvinta::integrations
