#include "modules/integrations/providers/payment_providers.hpp"

#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/events.hpp"

namespace morvinta::integrations {

Json bearer_get_json(const std::string& url, const std::string& key, std::string_view label,
                     const SyncContext* context) {
  core::OutboundRequest request;
  request.url = url;
  request.headers = {"Authorization: Bearer " + key, "Accept: application/json"};
  const auto response = send_provider_request(std::move(request), kPaymentProviderTimeout, context);
  if (response.status < 200 || response.status > 299) fail_with_status(label, response);
  return parse_answer(response);
}

namespace {

// The page's payment events: the paid ones matched together and proposed,
// the others kept as history under their status.
std::vector<EventRow> payment_events(const PaymentProviderSpec& spec, const SyncContext& context, const Page& page,
                                     const PaymentBookingAccounts& accounts) {
  std::vector<PaymentFacts> paid;
  for (const auto& item : page.items) {
    if (spec.is_paid(item.status)) paid.push_back(spec.facts(item));
  }
  const auto matches = match_payments(*context.integrations.pool, context.company_id, paid);
  std::vector<EventRow> rows;
  std::size_t next = 0;
  for (const auto& item : page.items) {
    std::string type = spec.payment_type_prefix + item.status;
    if (!spec.is_paid(item.status)) {
      rows.push_back(history_event(item.id, std::move(type), item.raw));
      continue;
    }
    const auto& facts = paid[next];
    const auto& match = matches[next++];
    rows.push_back(matched_draft_event(item.id, std::move(type), item.raw, match,
                                       build_payment_booking(facts, match, accounts)));
  }
  return rows;
}

// A paid-out payout: a draft when its bank line is there, else waiting for
// it. Payouts not yet paid out are left for a later sync, so that their paid
// event can still be recorded then.
std::vector<EventRow> payout_events(const PaymentProviderSpec& spec, const SyncContext& context, const Page& page,
                                    const PayoutAccounts& accounts) {
  std::vector<EventRow> rows;
  auto conn = storage_step([&] { return context.integrations.pool->acquire(); });
  for (const auto& item : page.items) {
    if (item.status != spec.paid_payout_status) continue;
    auto terms = spec.payout_terms(item.raw);
    terms.reference = item.reference;
    std::optional<std::int64_t> line;
    try {
      line = find_unbooked_staging_line(conn, context.company_id, terms.reference, terms.amount);
    } catch (const std::exception&) {
      line.reset();
    }
    EventRow row = history_event(item.id, spec.payout_event_type, item.raw);
    if (line) {
      const auto release = payout_release(item.id, spec.payout_label_prefix + terms.reference, terms,
                                          accounts.bank_account, accounts.balance_account);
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

class PaymentProvider final : public IntegrationProvider {
 public:
  explicit PaymentProvider(const PaymentProviderSpec& spec)
      : spec_(spec), credentials_(spec.credential_fields()), config_(spec.config_fields()) {}
  std::string_view kind() const override { return spec_.kind; }
  std::string_view api_version() const override { return spec_.api_version; }
  std::string_view docs_url() const override { return spec_.docs_url; }
  std::vector<ProviderField> credential_fields() const override { return credentials_; }
  std::vector<ProviderField> config_fields() const override { return config_; }
  bool supports_sandbox() const override { return true; }

  void test_connection(const SyncContext& context) const override {
    const auto s = prepare(context);
    core::OutboundRequest request;
    request.url = s.base + spec_.test_path;
    request.headers = {"Authorization: Bearer " + s.key, "Accept: application/json"};
    const auto response = send_provider_request(std::move(request), kPaymentProviderTimeout);
    if (response.status == 401) fail(ErrorKind::InvalidCredentials, spec_.refused_text);
    if (response.status < 200 || response.status > 299) {
      fail_with_status(std::string(spec_.name) + " " + spec_.test_path, response);
    }
  }

  SyncOutcome sync(const SyncContext& context) const override {
    const auto s = prepare(context);
    EventRecorder recorder(context, std::string(spec_.kind));
    const auto accounts = spec_.booking_accounts(context.config);
    NewestFirstPaging paging(context.cursor);
    read_pages(context, s, spec_.payments_path, spec_.parse_payments, [&](const Page& page) {
      return paging.after_page(page.items, recorder.record_page(payment_events(spec_, context, page, accounts)));
    });
    const auto payout_accounts = spec_.payout_accounts(context.config);
    read_pages(context, s, spec_.payouts_path, spec_.parse_payouts, [&](const Page& page) {
      recorder.record_page(payout_events(spec_, context, page, payout_accounts));
      return true;
    });
    try {
      spec_.release_waiting(*context.integrations.pool, context.integration_id, context.company_id, context.config);
    } catch (const std::exception&) {
      // Waiting payouts are looked at again by the next sync.
    }
    SyncOutcome outcome;
    recorder.count_into(outcome);
    outcome.new_cursor = paging.new_cursor();
    return outcome;
  }

 private:
  struct Session {
    std::string key;
    std::string base;
  };

  // Key present and of the integration's mode before any request goes out.
  Session prepare(const SyncContext& context) const {
    Session s;
    s.key = require_credential(context.credentials, spec_.key_field);
    spec_.check_key(s.key, context.sandbox);
    s.base = mock_base_url(context.config).value_or(std::string(spec_.default_base));
    return s;
  }

  // Every page of a list from the newest, while `recorded` says go on.
  template <class Recorded>
  void read_pages(const SyncContext& context, const Session& s, const char* path, Page (*parse)(const Json&),
                  Recorded recorded) const {
    const std::string label = std::string(spec_.name) + " " + path;
    std::optional<std::string> older;
    PagingGuard guard;
    for (;;) {
      std::string url = s.base + path + "?limit=" + std::string(spec_.page_size);
      if (older) url += std::string("&") + spec_.cursor_param + "=" + url_encode(*older);
      const Page page = parse(bearer_get_json(url, s.key, label, &context));
      if (!recorded(page) || !page.next_cursor) return;
      guard.next(*page.next_cursor);
      older = page.next_cursor;
    }
  }

  PaymentProviderSpec spec_;
  std::vector<ProviderField> credentials_;
  std::vector<ProviderField> config_;
};

}  // namespace

std::shared_ptr<const IntegrationProvider> make_payment_provider(const PaymentProviderSpec& spec) {
  return std::make_shared<PaymentProvider>(spec);
}

}  // namespace morvinta::integrations
