// Stripe (REST v1): charges and payouts, newest first, `starting_after` paging.
#include <vector>

#include "core/dates.hpp"
#include "modules/integrations/catalog.hpp"
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/events.hpp"
#include "modules/integrations/providers/payment_matching.hpp"
#include "modules/integrations/providers/payment_providers.hpp"
#include "modules/integrations/settlements.hpp"

namespace morvinta::integrations {

namespace {

const std::string kStripeBase = "https://api.stripe.com/v1";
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

struct StripeSession {
  std::string key;
  std::string base;
};

StripeSession prepare(const SyncContext& context) {
  StripeSession s;
  s.key = required_secret(context.credentials, "secret_key");
  validate_stripe_secret_key(s.key, context.sandbox);
  s.base = mock_base_url(context.config).value_or(kStripeBase);
  return s;
}

// A charge carries its moment as "created" (Unix seconds): its UTC date is
// the payment's date for matching and booking.
std::optional<std::string> created_at(const Json& doc) {
  const auto it = doc.find("created");
  if (it == doc.end() || !it->is_number_integer()) return std::nullopt;
  const auto seconds = it->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                      it->get<std::uint64_t>(), 9'000'000'000))
                                                : it->get<std::int64_t>();
  // Instants are kept in nanoseconds: years 1678 to 2261 fit.
  if (seconds <= -9'000'000'000 || seconds >= 9'000'000'000) return std::nullopt;
  return core::format_rfc3339_utc(core::Timestamp(std::chrono::seconds(seconds)));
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

std::vector<EventRow> charge_rows(const SyncContext& context, const Page& page,
                                  const PaymentBookingAccounts& accounts) {
  std::vector<PaymentFacts> succeeded;
  for (const auto& item : page.items) {
    if (item.status == "succeeded") succeeded.push_back(charge_facts(item));
  }
  const auto matches = match_payments(*context.integrations.pool, context.company_id, succeeded);
  std::vector<EventRow> rows;
  std::size_t next = 0;
  for (const auto& item : page.items) {
    const std::string type = "charge." + item.status;
    if (item.status != "succeeded") {
      rows.push_back(history_event(item.id, type, item.raw));
      continue;
    }
    const auto& facts = succeeded[next];
    const auto& match = matches[next++];
    rows.push_back(matched_draft_event(item.id, type, item.raw, match, build_payment_booking(facts, match, accounts)));
  }
  return rows;
}

// A paid payout: a draft when its bank line is there, else waiting for it.
// Payouts on their way are left for a later sync, so that their paid event
// can still be recorded then.
std::vector<EventRow> payout_rows(const SyncContext& context, const Page& page, const StripePayoutConfig& config) {
  std::vector<EventRow> rows;
  auto conn = storage_step([&] { return context.integrations.pool->acquire(); });
  for (const auto& item : page.items) {
    if (item.status != "paid") continue;
    auto terms = stripe_payout_terms(item.raw);
    terms.reference = item.reference;
    std::optional<std::int64_t> line;
    try {
      line = find_unbooked_staging_line(conn, context.company_id, terms.reference, terms.amount);
    } catch (const std::exception&) {
      line.reset();
    }
    EventRow row = history_event(item.id, "payout.paid", item.raw);
    if (line) {
      const auto release = payout_release(item.id, "Stripe payout " + terms.reference, terms, config.bank_account_id,
                                          config.bank_stripe_account_id);
      row.match_confidence = "high";
      row.match_reasons_json = release.reasons_json;
      row.suggested_lines_json = release.proposal_json;
      row.match_status = "pending_review";
    } else {
      row.match_status = "settlement_pending_bank";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string page_url(const std::string& base, const char* list, const std::optional<std::string>& after) {
  std::string url = base + list + "?limit=100";
  if (after) url += "&starting_after=" + url_encode(*after);
  return url;
}

class StripeProvider final : public IntegrationProvider {
 public:
  StripeProvider() {
    if (auto entry = find_catalog_entry("stripe")) {
      credentials_ = entry->credential_fields;
      config_ = entry->config_fields;
    }
  }
  std::string_view kind() const override { return "stripe"; }
  std::string_view api_version() const override { return "v1"; }
  std::string_view docs_url() const override { return "https://docs.stripe.com/api/charges/list"; }
  std::vector<ProviderField> credential_fields() const override { return credentials_; }
  std::vector<ProviderField> config_fields() const override { return config_; }
  bool supports_sandbox() const override { return true; }

  void test_connection(const SyncContext& context) const override {
    const auto s = prepare(context);
    core::OutboundRequest request;
    request.url = s.base + "/balance";
    request.headers = {"Authorization: Bearer " + s.key, "Accept: application/json"};
    const auto response = send_provider_request(std::move(request), kPaymentProviderTimeout);
    if (response.status == 401) fail(ErrorKind::InvalidCredentials, "Stripe wees de secret-key af (401)");
    if (response.status < 200 || response.status > 299) fail_with_status("Stripe /balance", response);
  }

  SyncOutcome sync(const SyncContext& context) const override {
    const auto s = prepare(context);
    EventRecorder recorder(context, "stripe");
    const auto accounts = read_stripe_booking_config(context.config);
    NewestFirstPaging paging(context.cursor);
    std::optional<std::string> after;
    PagingGuard charge_pages;
    for (;;) {
      const auto page =
          parse_stripe_list_page(bearer_get_json(page_url(s.base, "/charges", after), s.key, "Stripe /charges", &context));
      const auto inserted = recorder.record_page(charge_rows(context, page, accounts));
      if (!paging.after_page(page.items, inserted) || !page.next_cursor) break;
      charge_pages.next(*page.next_cursor);
      after = page.next_cursor;
    }
    const auto payout_config = read_stripe_payout_config(context.config);
    after.reset();
    PagingGuard payout_pages;
    for (;;) {
      const auto page = parse_stripe_payouts_page(
          bearer_get_json(page_url(s.base, "/payouts", after), s.key, "Stripe /payouts", &context));
      recorder.record_page(payout_rows(context, page, payout_config));
      if (!page.next_cursor) break;
      payout_pages.next(*page.next_cursor);
      after = page.next_cursor;
    }
    try {
      match_stripe_payouts_to_bank_lines(*context.integrations.pool, context.integration_id, context.company_id,
                                         payout_config);
    } catch (const std::exception&) {
      // Waiting payouts are looked at again by the next sync.
    }
    SyncOutcome outcome;
    recorder.count_into(outcome);
    outcome.new_cursor = paging.new_cursor();
    return outcome;
  }

 private:
  std::vector<ProviderField> credentials_;
  std::vector<ProviderField> config_;
};

}  // namespace

std::shared_ptr<const IntegrationProvider> make_stripe_provider() { return std::make_shared<StripeProvider>(); }

}  // namespace morvinta::integrations
