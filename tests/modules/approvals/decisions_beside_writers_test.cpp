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
  // Every session is made before the writers start: a session row written
  // beside them could wait for the write lock past its time-out.
  w.keep_session(w.booker);
  w.keep_session(w.approver);
  std::vector<HeaderList> sessions;
  for (int i = 0; i < kWriters; ++i) {
    // Each writer a person of its own, as twelve clients would be.
    const auto writer = w.api.add_user("writer" + std::to_string(i), {{"beta", "Boekhouder"}}, {"beta"});
    sessions.push_back(w.api.session_headers(writer));
  }
  std::atomic<bool> done{false};
  std::vector<std::vector<HttpResult>> answers(kWriters);
  std::vector<std::thread> writers;
  // The writers stop and are joined on every way out, a failure of the
  // decisions included, so that it is reported as that failure.
  struct StopAndJoin {
    std::atomic<bool>& done;
    std::vector<std::thread>& threads;
    ~StopAndJoin() {
      done = true;
      for (auto& t : threads) {
        if (t.joinable()) t.join();
      }
    }
  } stop_and_join{done, writers};
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      for (int n = 0; !done || n == 0; ++n) {
        HttpResult r;
        try {
          r = w.post("/api/v1/relations?company_id=beta",
                     Json{{"company_id", "beta"}, {"id", "R" + std::to_string(i) + "-" + std::to_string(n)},
                          {"name", "Relatie"}, {"contact", ""}, {"email", ""}, {"commerce_nr", ""}, {"tax_ident", ""}, {"tax_registration_country", "NL"}, {"street_address", {{"street", "Dorpsstraat 1"}, {"city", "Ede"}, {"postal_code", "6711AA"}, {"country", "NL"}}}, {"postal_address", nullptr},
                          {"bank_accounts", Json::array()}},
                     sessions[i]);
        } catch (const std::exception& e) {
          r.body = e.what();  // no answer at all: status 0, and why
        }
        answers[i].push_back(r);
      }
    });
  }
  for (int n = 0; n < kDecisions; ++n) {
    const auto held = w.book({{"4000", "500"}}, {{"1100", "500"}});
    ASSERT_TRUE(held.contains("id")) << held.dump();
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
