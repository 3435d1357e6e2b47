// Mollie (REST v2): payments and settlements, newest first, `from` paging.
#include "modules/integrations/providers/form_fields.hpp"
#include "modules/integrations/providers/payment_providers.hpp"

namespace morvinta::integrations {

namespace {

// `at` throws for a path that does not exist, and this turns the throw into null. The result
// points into `doc`, so it must not be used after the document is gone.
const Json* pointer(const Json& doc, const char* path) {
  try {
    return &doc.at(Json::json_pointer(path));
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Only amounts written as text are accepted, which is how Mollie sends them. A JSON number gives
// none, as it may already have been rounded to a double.
std::optional<core::Decimal> decimal_at(const Json& doc, const char* path) {
  const Json* v = pointer(doc, path);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return core::Decimal::try_parse(v->get_ref<const std::string&>());
}

// The first of the keys that is present, when it is a text.
std::optional<std::string> first_present(const Json& doc, std::initializer_list<const char*> keys) {
  // The first key present decides, even when its value is unusable: with "paidAt" null and
  // "createdAt" a text, the result is none, not the creation time.
  for (const char* key : keys) {
    const auto it = doc.find(key);
    if (it == doc.end()) continue;
    if (it->is_string()) return it->get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}

PaymentFacts payment_facts(const PageItem& item) {
  PaymentFacts f;
  f.id = item.id;
  // Parsed without exceptions: broken JSON gives a discarded value, which is not an object, so the
  // facts then carry the id alone.
  const auto doc = Json::parse(item.raw, nullptr, false);
  if (!doc.is_object()) return f;
  // A missing amount becomes 0, while a missing settlement amount stays absent, so the two cases
  // remain distinguishable for the latter.
  f.amount = decimal_at(doc, "/amount/value").value_or(core::Decimal());
  f.settlement_amount = decimal_at(doc, "/settlementAmount/value");
  if (auto it = doc.find("description"); it != doc.end() && it->is_string()) f.description = it->get<std::string>();
  if (auto it = doc.find("metadata"); it != doc.end()) f.metadata = *it;
  // Matching may fall back on the creation time, but booking may not. A payment with only
  // "createdAt" gets that as its match date and an empty booking date.
  f.match_date = first_present(doc, {"paidAt", "authorizedAt", "createdAt"});
  f.booking_date = first_present(doc, {"paidAt", "authorizedAt"}).value_or("");
  return f;
}

// An authorised payment counts as paid, in line with payment_facts, which accepts "authorizedAt"
// as a booking date.
bool is_paid_payment(const std::string& status) { return status == "paid" || status == "authorized"; }

PayoutAccounts settlement_accounts(const Json& config) {
  const auto c = read_mollie_settlement_config(config);
  return {c.bank_account_id, c.bank_mollie_account_id};
}

// Turns the raw configuration into the settlement settings, which gives the matcher the signature
// the table below needs.
std::uint64_t release_settlements(storage::Pool& pool, const std::string& integration_id,
                                  const std::string& company_id, const Json& config) {
  return match_settlements_to_bank_lines(pool, integration_id, company_id, read_mollie_settlement_config(config));
}

std::vector<ProviderField> mollie_credentials() {
  return {form_field("api_key", "integrations.mollie.field.api_key", FieldKind::Password,
                     "integrations.mollie.help.api_key", "test_" + std::string(30, 'x'))};
}

std::vector<ProviderField> mollie_config() {
  auto profile = form_field("profile_id", "integrations.mollie.field.profile_id", FieldKind::Text,
                            "integrations.mollie.help.profile_id", "pfl_xxxxxxxxxx");
  // form_field leaves this flag alone, so the optional profile is marked here, on the copy.
  profile.required = false;
  return {profile};
}

// The entries are positional and many neighbours are plain texts, so two swapped ones would still
// compile. The functions named here are the Mollie-specific steps; make_payment_provider builds
// the provider from them.
const PaymentProviderSpec kMollie{
    "mollie", "v2", "https://docs.mollie.com/reference/list-payments", "https://api.mollie.com/v2",
    mollie_credentials, mollie_config, "api_key",
    check_mollie_key_mode, "/methods", "Mollie wees de API-key af (401)", "Mollie", "250", "from", "/payments",
    parse_mollie_payments_page, is_paid_payment, "payment.", payment_facts, read_mollie_booking_config,
    "/settlements", parse_mollie_settlements_page, "paidout", "settlement.paid", settlement_terms, "ref ",
    settlement_accounts, release_settlements};

}  // namespace

std::shared_ptr<const IntegrationProvider> make_mollie_provider() { return make_payment_provider(kMollie); }

}  // namespace morvinta::integrations
