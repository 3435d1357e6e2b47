// Mollie (REST v2): payments and settlements, newest first, `from` paging.
#include <vector>

#include "modules/integrations/catalog.hpp"
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/events.hpp"
#include "modules/integrations/providers/payment_matching.hpp"
#include "modules/integrations/providers/payment_providers.hpp"
#include "modules/integrations/settlements.hpp"

namespace morvinta::integrations {

namespace {

const std::string kMollieBase = "https://api.mollie.com/v2";

struct MollieSession {
  std::string key;
  std::string base;
};

// Key present and of the integration's mode before any request goes out.
MollieSession prepare(const SyncContext& context) {
  MollieSession s;
  s.key = required_secret(context.credentials, "api_key");
  check_mollie_key_mode(s.key, context.sandbox);
  s.base = mock_base_url(context.config).value_or(kMollieBase);
  return s;
}

const Json* pointer(const Json& doc, const char* path) {
  try {
    return &doc.at(Json::json_pointer(path));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::optional<core::Decimal> decimal_at(const Json& doc, const char* path) {
  const Json* v = pointer(doc, path);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return core::Decimal::try_parse(v->get_ref<const std::string&>());
}

// The first of the keys that is present, when it is a text.
std::optional<std::string> first_present(const Json& doc, std::initializer_list<const char*> keys) {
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
  const auto doc = Json::parse(item.raw, nullptr, false);
  if (!doc.is_object()) return f;
  f.amount = decimal_at(doc, "/amount/value").value_or(core::Decimal());
  f.settlement_amount = decimal_at(doc, "/settlementAmount/value");
  if (auto it = doc.find("description"); it != doc.end() && it->is_string()) f.description = it->get<std::string>();
  if (auto it = doc.find("metadata"); it != doc.end()) f.metadata = *it;
  f.match_date = first_present(doc, {"paidAt", "authorizedAt", "createdAt"});
  f.booking_date = first_present(doc, {"paidAt", "authorizedAt"}).value_or("");
  return f;
}

bool is_paid_payment(const std::string& status) { return status == "paid" || status == "authorized"; }

// The page's events: paid payments matched together, the rest as history.
std::vector<EventRow> payment_rows(const SyncContext& context, const Page& page,
                                   const PaymentBookingAccounts& accounts) {
  std::vector<PaymentFacts> paid;
  for (const auto& item : page.items) {
    if (is_paid_payment(item.status)) paid.push_back(payment_facts(item));
  }
  const auto matches = match_payments(*context.integrations.pool, context.company_id, paid);
  std::vector<EventRow> rows;
  std::size_t next_paid = 0;
  for (const auto& item : page.items) {
    const std::string type = "payment." + item.status;
    if (!is_paid_payment(item.status)) {
      rows.push_back(history_event(item.id, type, item.raw));
      continue;
    }
    const auto& facts = paid[next_paid];
    const auto& match = matches[next_paid++];
    rows.push_back(matched_draft_event(item.id, type, item.raw, match, build_payment_booking(facts, match, accounts)));
  }
  return rows;
}

// A paid-out settlement: a draft when its bank line is there, else waiting.
// Settlements not yet paid out are left for a later sync, so that their paid
// event can still be recorded then.
std::vector<EventRow> settlement_rows(const SyncContext& context, const Page& page,
                                      const MollieSettlementConfig& config) {
  std::vector<EventRow> rows;
  auto conn = storage_step([&] { return context.integrations.pool->acquire(); });
  for (const auto& item : page.items) {
    if (item.status != "paidout") continue;
    auto terms = settlement_terms(item.raw);
    terms.reference = item.reference;
    std::optional<std::int64_t> line;
    try {
      line = find_unbooked_staging_line(conn, context.company_id, terms.reference, terms.amount);
    } catch (const std::exception&) {
      line.reset();
    }
    EventRow row = history_event(item.id, "settlement.paid", item.raw);
    if (line) {
      const auto release = payout_release(item.id, "ref " + terms.reference, terms, config.bank_account_id,
                                          config.bank_mollie_account_id);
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

std::string page_url(const std::string& base, const char* list, const std::optional<std::string>& from) {
  std::string url = base + list + "?limit=250";
  if (from) url += "&from=" + url_encode(*from);
  return url;
}

class MollieProvider final : public IntegrationProvider {
 public:
  MollieProvider() {
    if (auto entry = find_catalog_entry("mollie")) {
      credentials_ = entry->credential_fields;
      config_ = entry->config_fields;
    }
  }
  std::string_view kind() const override { return "mollie"; }
  std::string_view api_version() const override { return "v2"; }
  std::string_view docs_url() const override { return "https://docs.mollie.com/reference/list-payments"; }
  std::vector<ProviderField> credential_fields() const override { return credentials_; }
  std::vector<ProviderField> config_fields() const override { return config_; }
  bool supports_sandbox() const override { return true; }

  void test_connection(const SyncContext& context) const override {
    const auto s = prepare(context);
    core::OutboundRequest request;
    request.url = s.base + "/methods";
    request.headers = {"Authorization: Bearer " + s.key, "Accept: application/json"};
    const auto response = send_provider_request(std::move(request), kPaymentProviderTimeout);
    if (response.status == 401) fail(ErrorKind::InvalidCredentials, "Mollie wees de API-key af (401)");
    if (response.status < 200 || response.status > 299) fail_with_status("Mollie /methods", response);
  }

  SyncOutcome sync(const SyncContext& context) const override {
    const auto s = prepare(context);
    EventRecorder recorder(context, "mollie");
    const auto accounts = read_mollie_booking_config(context.config);
    NewestFirstPaging paging(context.cursor);
    std::optional<std::string> from;
    PagingGuard payment_pages;
    for (;;) {
      const auto page = parse_mollie_payments_page(
          bearer_get_json(page_url(s.base, "/payments", from), s.key, "Mollie /payments", &context));
      const auto inserted = recorder.record_page(payment_rows(context, page, accounts));
      if (!paging.after_page(page.items, inserted) || !page.next_cursor) break;
      payment_pages.next(*page.next_cursor);
      from = page.next_cursor;
    }
    const auto settlement_config = read_mollie_settlement_config(context.config);
    from.reset();
    PagingGuard settlement_pages;
    for (;;) {
      const auto page = parse_mollie_settlements_page(
          bearer_get_json(page_url(s.base, "/settlements", from), s.key, "Mollie /settlements", &context));
      recorder.record_page(settlement_rows(context, page, settlement_config));
      if (!page.next_cursor) break;
      settlement_pages.next(*page.next_cursor);
      from = page.next_cursor;
    }
    try {
      match_settlements_to_bank_lines(*context.integrations.pool, context.integration_id, context.company_id,
                                      settlement_config);
    } catch (const std::exception&) {
      // Waiting settlements are looked at again by the next sync.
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

std::shared_ptr<const IntegrationProvider> make_mollie_provider() { return std::make_shared<MollieProvider>(); }

}  // namespace morvinta::integrations
