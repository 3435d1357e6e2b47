// Stripe (REST v1): charges and payouts, newest first, `starting_after` paging.
#include "core/dates.hpp"
#include "modules/integrations/providers/form_fields.hpp"
#include "modules/integrations/providers/payment_providers.hpp"

namespace morvinta::integrations {

namespace {

constexpr std::string_view kTestSecret = "sk_test_";
constexpr std::string_view kLiveSecret = "sk_live_";
constexpr std::string_view kTestRestricted = "rk_test_";
constexpr std::string_view kLiveRestricted = "rk_live_";

void validate_stripe_secret_key(std::string_view key, bool sandbox) {
  const std::string_view prefix = key.substr(0, 8);
  const bool test = key.size() >= 8 && (prefix == kTestSecret || prefix == kTestRestricted);
  const bool live = key.size() >= 8 && (prefix == kLiveSecret || prefix == kLiveRestricted);
  if (!test && !live) {
    fail(ErrorKind::InvalidCredentials, "Stripe secret-key must start with '" + std::string(kTestSecret) + "' or '" +
                                            std::string(kLiveSecret) + "'");
  }
  if (live && sandbox) {
    fail(ErrorKind::Config, "sandbox-integratie verwacht " + std::string(kTestSecret) + "-key, kreeg " +
                                std::string(kLiveSecret) + "-key");
  }
  if (test && !sandbox) {
    fail(ErrorKind::Config, "live-integratie verwacht " + std::string(kLiveSecret) + "-key, kreeg " +
                                std::string(kTestSecret) + "-key");
  }
}

// A charge carries its moment as "created" (Unix seconds): its UTC date is
// the payment's date for matching and booking.
std::optional<std::string> created_at(const Json& doc) {
  const auto seconds = int64_member(doc, "created");
  // Instants are kept in nanoseconds: years 1678 to 2261 fit.
  if (!seconds || *seconds <= -9'000'000'000 || *seconds >= 9'000'000'000) return std::nullopt;
  return core::format_rfc3339_utc(core::Timestamp(std::chrono::seconds(*seconds)));
}

PaymentFacts charge_facts(const PageItem& item) {
  PaymentFacts f;
  f.id = item.id;
  const auto doc = Json::parse(item.raw, nullptr, false);
  if (!doc.is_object()) return f;
  f.amount = stripe_amount(doc, "amount").value_or(core::Decimal());
  if (const auto bt = doc.find("balance_transaction"); bt != doc.end() && bt->is_object()) {
    Json net = *bt;
    net["currency"] = doc.contains("currency") ? doc["currency"] : Json("eur");
    f.settlement_amount = stripe_amount(net, "net");
  }
  if (auto it = doc.find("description"); it != doc.end() && it->is_string()) f.description = it->get<std::string>();
  if (auto it = doc.find("metadata"); it != doc.end()) f.metadata = *it;
  f.match_date = created_at(doc);
  f.booking_date = f.match_date.value_or("");
  return f;
}

bool is_succeeded(const std::string& status) { return status == "succeeded"; }

PayoutAccounts payout_accounts(const Json& config) {
  const auto c = read_stripe_payout_config(config);
  return {c.bank_account_id, c.bank_stripe_account_id};
}

std::uint64_t release_payouts(storage::Pool& pool, const std::string& integration_id, const std::string& company_id,
                              const Json& config) {
  return match_stripe_payouts_to_bank_lines(pool, integration_id, company_id, read_stripe_payout_config(config));
}

std::vector<ProviderField> stripe_credentials() {
  auto webhook = form_field("webhook_secret", "integrations.stripe.field.webhook_secret", FieldKind::Password,
                            "integrations.stripe.help.webhook_secret", "whsec_...");
  webhook.required = false;
  return {form_field("secret_key", "integrations.stripe.field.secret_key", FieldKind::Password,
                     "integrations.stripe.help.secret_key",
                     std::string(kTestSecret) + "... of " + std::string(kLiveSecret) + "..."),
          webhook};
}

std::vector<ProviderField> stripe_config() {
  std::vector<ProviderField> out{form_field("bank_stripe_account_id", "integrations.stripe.field.bank_stripe_account",
                                            FieldKind::Account, "integrations.stripe.help.bank_stripe_account")};
  for (const char* name : {"bank_account", "fee_account", "default_revenue_account"}) {
    auto f = form_field(std::string(name) + "_id", std::string("integrations.field.") + name, FieldKind::Account,
                        std::string("integrations.help.") + name);
    f.required = false;
    out.push_back(std::move(f));
  }
  return out;
}

const PaymentProviderSpec kStripe{
    "stripe", "v1", "https://docs.stripe.com/api/charges/list", "https://api.stripe.com/v1", stripe_credentials,
    stripe_config, "secret_key",
    validate_stripe_secret_key, "/balance", "Stripe wees de secret-key af (401)", "Stripe", "100", "starting_after",
    "/charges", parse_stripe_list_page, is_succeeded, "charge.", charge_facts, read_stripe_booking_config,
    "/payouts", parse_stripe_payouts_page, "paid", "payout.paid", stripe_payout_terms, "Stripe payout ",
    payout_accounts, release_payouts};

}  // namespace

std::shared_ptr<const IntegrationProvider> make_stripe_provider() { return make_payment_provider(kStripe); }

}  // namespace morvinta::integrations
