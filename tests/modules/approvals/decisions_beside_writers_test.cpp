// Approval decisions beside writers of another company, with the pool of
// its default size: a decision reads what it checks through the connection
// of its own write transaction, so it never waits for a second connection
// while it holds the write lock, and the writers, each holding the
// connection it reads through while it waits for that lock, are never held
// up to the pool's deadline. Checked on the pool's lease order, which the
// harness fails the test on: a thread that holds a connection asks for no
// other.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "approvals_world_test.hpp"

namespace morvinta::approvals_test {
namespace {

TEST(DecisionsBesideWriters, NoDecisionWaitsForASecondConnectionWhileItHoldsTheWriteLock) {
  ApprovalsWorld w;
  w.add_rule(Json{{"type", "amount_over"}, {"amount", "100"}, {"side", "debit"}}, "hard");
  constexpr int kWriters = 12;
  constexpr int kDecisions = 8;
  std::atomic<bool> done{false};
  std::vector<std::vector<HttpResult>> answers(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    // Each writer a person of its own, as twelve clients would be.
    const auto writer = w.api.add_user("writer" + std::to_string(i), {{"beta", "Boekhouder"}}, {"beta"});
    const auto headers = w.api.session_headers(writer);
    writers.emplace_back([&, i, headers] {
      for (int n = 0; !done || n == 0; ++n) {
        const auto r = w.post("/api/v1/relations?company_id=beta",
                              Json{{"company_id", "beta"}, {"id", "R" + std::to_string(i) + "-" + std::to_string(n)},
                                   {"name", "Relatie"}, {"contact", ""}, {"email", ""}, {"commerce_nr", ""}, {"tax_ident", ""}, {"tax_registration_country", "NL"}, {"street_address", {{"street", "Dorpsstraat 1"}, {"city", "Ede"}, {"postal_code", "6711AA"}, {"country", "NL"}}}, {"postal_address", nullptr},
                                   {"bank_accounts", Json::array()}},
                              headers);
        answers[i].push_back(r);
      }
    });
  }
  for (int n = 0; n < kDecisions; ++n) {
    const auto held = w.book({{"4000", "500"}}, {{"1100", "500"}});
    const std::int64_t id = held.value("id", 0);
    const auto request = w.text("SELECT id FROM approval_requests WHERE company_id = 'acme' AND transaction_id = " +
                                std::to_string(id));
    const auto decided = w.decide(request, "approve", w.approver);
    EXPECT_EQ(decided.status, 200) << decided.body;
    EXPECT_EQ(w.text("SELECT is_posted FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(id)),
              "1");
  }
  done = true;
  for (auto& t : writers) t.join();
  for (int i = 0; i < kWriters; ++i) {
    for (const auto& r : answers[i]) EXPECT_EQ(r.status, 200) << "writer " << i << ": " << r.body;
  }
  EXPECT_EQ(w.api.pool().lease_order_faults(), 0u) << w.api.pool().last_lease_order_fault();
}

}  // namespace
}  // namespace morvinta::approvals_test
