// Tink: bank transactions through its account-information interface (data
// version 2), read with the access token of the company's consent.
#include <charconv>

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

// An optional "+" or "-" and at least one digit, within 64 bits.
std::optional<std::int64_t> signed_integer(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || (text.front() == '-' && text.size() == 1) || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> unsigned_integer(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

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
  const Json& e = element.json();
  if (!e.is_object()) return std::nullopt;
  Psd2Transaction t;
  const auto id = text_of(element.at("id").json());
  if (!id) return std::nullopt;
  t.id = *id;
  const auto unscaled_text = text_of(element.at_pointer("/amount/value/unscaledValue").json());
  const auto unscaled = unscaled_text ? signed_integer(*unscaled_text) : std::nullopt;
  if (!unscaled) return std::nullopt;
  const auto scale_text = text_of(element.at_pointer("/amount/value/scale").json());
  const std::uint32_t scale = scale_text ? unsigned_integer(*scale_text).value_or(2) : 2;
  // A scale beyond what the amount type holds cannot be stored exactly.
  if (scale > core::Decimal::kMaxScale) return std::nullopt;
  t.amount = core::Decimal::from_scaled(*unscaled, scale);
  t.currency = text_of(element.at_pointer("/amount/currencyCode").json()).value_or("EUR");
  auto description = text_of(element.at_pointer("/descriptions/display").json());
  if (!description) description = text_of(element.at("description").json());
  t.description = description.value_or("");
  auto date = text_of(element.at_pointer("/dates/booked").json());
  if (!date) date = text_of(element.at("date").json());
  t.date = date.value_or("");
  // The other party is the payer; the aggregator's own transaction id is no name.
  t.counterparty_name = text_of(element.at_pointer("/counterparties/payer/name").json());
  return t;
}

TransactionPage parse_tink_transaction_page(const ExactAnswer& page) {
  TransactionPage out;
  const ExactNode items = page.root().at("transactions");
  if (items.json().is_array()) {
    for (std::size_t i = 0; i < items.json().size(); ++i) {
      if (auto t = map_tink_transaction(items.at(i))) out.transactions.push_back(std::move(*t));
    }
  }
  const auto next = text_of(page.root().at("nextPageToken").json());
  if (next && !next->empty()) out.next_page_token = *next;
  return out;
}

std::shared_ptr<const IntegrationProvider> make_tink_provider() { return std::make_shared<TinkProvider>(); }

}  // namespace morvinta::integrations
