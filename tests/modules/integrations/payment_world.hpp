#pragma once
// A company's ledger, a fake Mollie or Stripe on 127.0.0.1 and an
// integration pointed at it, for the payment provider tests.
#include <string>
#include <vector>

#include "provider_world.hpp"

namespace morvinta::integrations_test {

class PaymentWorld {
 public:
  ProviderWorld provider;
  IntegrationsWorld& w = provider.w;
  harness::FakeProvider& fake = provider.fake;

  PaymentWorld();

  // A booking in journal "VRK" (Sales) or "MEM" (Memorial) with a Debit line
  // on 1300 and a Credit line on 8000; `invoice_ref` on both when given.
  void add_booking(std::int64_t id, const std::string& date, const std::string& amount,
                   const std::string& journal = "VRK", const std::string& invoice_ref = "",
                   const std::string& relation = "");
  void add_relation(const std::string& id);
  // An unbooked Credit line of the bank inbox.
  void add_bank_line(const std::string& description, const std::string& amount);

  // An integration of the provider on the fake; `config` gains "mock_base_url".
  std::string create(const std::string& provider, const Json& credentials, Json config = Json::object(),
                     bool sandbox = true);
  // POST /sync; the answer's body (status checked by the caller).
  HttpResult sync(const std::string& id);
  Json sync_ok(const std::string& id);

  // The row of the event as JSON: type, status, confidence, reasons,
  // invoice, relation and the proposal parsed.
  Json event(const std::string& external_id, const std::string& event_type = "");
};

// A Mollie payments page (newest first) with an optional next link.
std::string mollie_payments_page(const std::vector<Json>& payments, const std::string& next_from = "");
std::string mollie_settlements_page(const std::vector<Json>& settlements);
Json mollie_payment(const std::string& id, const std::string& status, const std::string& amount,
                    const std::string& description = "", const std::string& paid_at = "2025-03-10T12:00:00+00:00");
// A Stripe list page.
std::string stripe_list(const std::vector<Json>& items, bool has_more = false);

}  // namespace morvinta::integrations_test
