// Bookings held by approval rules and released by decisions, through the
// real server.
#include <gtest/gtest.h>

#include <thread>

#include "approvals_world_test.hpp"

namespace morvinta::approvals_test {
namespace {

// Gives the id of the nth approval request of an acme booking, counting from 0 in order of
// creation. The rowid settles the order of requests that share one created_at, so with two rules
// on a booking the indexes 0 and 1 keep naming the same rows. REQUIRES: nth is not negative. An
// index past the last request gives "".
std::string request_of(ApprovalsWorld& w, std::int64_t id, int nth = 0) {
  const auto ids = w.column("SELECT id FROM approval_requests WHERE company_id = 'acme' AND transaction_id = " +
                            std::to_string(id) + " ORDER BY created_at, rowid");
  return nth < static_cast<int>(ids.size()) ? ids[nth] : "";
}

std::string posted(ApprovalsWorld& w, std::int64_t id) {
  return w.text("SELECT is_posted FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(id));
}

// Asks the balance route rather than the table, so a test sees whether a held booking leaks into
// the figures users get. A reply without a debit field gives "?", which no test mistakes for a
// balance of "0".
std::string balance_of_4000(ApprovalsWorld& w) {
  const auto r = w.get("/api/v1/ledger/balance?company_id=acme&id=4000&fiscal_year=2025", w.admin);
  return body_of(r).value("debit", "?");
}

TEST(BookingApprovals, HardAmountRuleHoldsTheBookingUntilAnotherMemberApproves) {
  ApprovalsWorld w;
  w.add_rule(amount_over("1000", "debit"), "hard");
  // The 4100 line is exactly 1000, equal to the rule's limit, and the booking is still held: a
  // line that reaches the amount meets the rule. The 600 line alone would not.
  const auto held = w.book({{"4000", "600"}, {"4100", "1000"}}, {{"1100", "1600"}});
  EXPECT_EQ(held["approval"], (Json{{"count", 1}, {"hard_locked", true}}));
  const std::int64_t id = held["id"];
  // The held booking is stored under its id but not posted, and its 600 on account 4000 stays out
  // of the balance.
  EXPECT_EQ(posted(w, id), "0");
  EXPECT_EQ(balance_of_4000(w), "0");
  EXPECT_EQ(w.text("SELECT requested_by FROM approval_requests"), w.booker);

  const auto request = request_of(w, id);
  // The booker is in the approver group too, so this refusal rests on having asked for the
  // approval, not on missing membership.
  const auto own = w.decide(request, "approve", w.booker);
  EXPECT_EQ(own.status, 400);
  EXPECT_EQ(error_key(own), "error.approval.own_request");

  const auto ok = w.decide(request, "approve", w.approver);
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(body_of(ok), (Json{{"status", "approved"}}));
  EXPECT_EQ(posted(w, id), "1");
  // The balance moves from 0 to 600, the booking's own line on 4000, not to the debit total of
  // 1600.
  EXPECT_EQ(balance_of_4000(w), "600");
  EXPECT_EQ(w.text("SELECT decided_by FROM approval_requests"), w.approver);

  // A member who has not decided yet is used here, so the refusal comes from the state of the
  // request and not from who decides.
  const auto again = w.decide(request, "approve", w.second);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(error_key(again), "error.approval.already_decided");
}

// The rule looks at single lines, not at totals, and only at its own side. Debits of 600 and 400
// add up to 1000 but the largest is 600, so nothing is held. Debits of 750 twice stay free as
// well, although the credit line is 1500. A single debit of 1000.00 is held, which also shows that
// amounts compare as numbers: "1000.00" meets a limit of "1000".
TEST(BookingApprovals, TheLargestLineOfTheRulesSideCounts) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> debits, credits;
    Json approval;
  };
  const std::vector<Case> cases = {
      {{{"4000", "600"}, {"4100", "400"}}, {{"1100", "1000"}}, Json{{"count", 0}, {"hard_locked", false}}},
      {{{"4000", "750"}, {"4100", "750"}}, {{"1100", "1500"}}, Json{{"count", 0}, {"hard_locked", false}}},
      {{{"4000", "1000.00"}}, {{"1100", "1000.00"}}, Json{{"count", 1}, {"hard_locked", true}}},
  };
  // One world serves the three cases. The bookings pile up in it, so the checks below go by the id
  // in the reply and never by a bare count of rows.
  ApprovalsWorld w;
  w.add_rule(amount_over("1000", "debit"), "hard");
  for (const auto& c : cases) {
    const auto reply = w.book(c.debits, c.credits);
    EXPECT_EQ(reply["approval"], c.approval) << reply.dump();
    // With no hard request a booking is posted at once; only the hard-locked case may show "0".
    EXPECT_EQ(posted(w, reply["id"]), c.approval["hard_locked"] == true ? "0" : "1");
  }
}

TEST(BookingApprovals, EveryHardRequestMustBeApprovedAndARejectionKeepsTheBookingOut) {
  ApprovalsWorld w;
  w.add_rule(amount_over("1000", "debit"), "hard", 1);
  w.add_rule(Json{{"type", "journal"}, {"journal_id", "MEM"}}, "hard", 2);
  // This booking meets both rules: 1500 is over 1000 on the debit side, and book() writes in
  // journal MEM. It therefore gets two hard requests, and approving one must not post it yet.
  const std::int64_t first = w.book({{"4000", "1500"}}, {{"1100", "1500"}})["id"];
  EXPECT_EQ(w.decide(request_of(w, first, 0), "approve", w.approver).status, 200);
  EXPECT_EQ(posted(w, first), "0");
  EXPECT_EQ(w.decide(request_of(w, first, 1), "approve", w.second).status, 200);
  EXPECT_EQ(posted(w, first), "1");

  // A rejection does not close the other request: approving that one still answers 200. The
  // booking stays out all the same, because one of its hard requests was not approved.
  const std::int64_t other = w.book({{"4000", "1500"}}, {{"1100", "1500"}})["id"];
  const auto rejected = w.decide(request_of(w, other, 0), "reject", w.approver);
  EXPECT_EQ(body_of(rejected), (Json{{"status", "rejected"}}));
  EXPECT_EQ(w.decide(request_of(w, other, 1), "approve", w.second).status, 200);
  EXPECT_EQ(posted(w, other), "0");
}

TEST(BookingApprovals, RefusedDecisionsWriteNothing) {
  ApprovalsWorld w;
  w.add_rule(amount_over("100", "debit"), "hard");
  const std::int64_t id = w.book({{"4000", "500"}}, {{"1100", "500"}})["id"];
  const auto request = request_of(w, id);
  // A pending request of another company, to be asked for below under acme. It is written straight
  // into the table because the world's helpers only book in acme.
  w.api.exec("INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, required_group_id, "
             "status) SELECT 'apr_beta', 'beta', 1, 'r', 'hard', id, 'pending' FROM groups WHERE company_id = 'beta' "
             "AND name = 'Boekhouder'");
  // Taken after the beta request is inserted, so that row belongs to the expected state and any
  // difference at the end comes from the decisions.
  const auto before = w.state();
  struct Case {
    std::string id, decision;
    harness::HeaderList headers;
    int status;
    std::string key;
  };
  // The unknown id with "Approve" answers decision_invalid and not 404, so the decision word is
  // checked before the request is looked up. The word must match exactly: neither a capital nor a
  // leading space is forgiven. The beta request gets the same 404 as one that does not exist. In
  // the last case the approver's own API key is refused where a session of the same user would
  // pass.
  const std::vector<Case> cases = {
      {"apr_unknown", "Approve", w.api.session_headers(w.approver), 400, "error.approval.decision_invalid"},
      {request, " approve", w.api.session_headers(w.approver), 400, "error.approval.decision_invalid"},
      {"apr_unknown", "approve", w.api.session_headers(w.approver), 404, ""},
      {"apr_beta", "approve", w.api.session_headers(w.approver), 404, ""},
      {request, "approve", w.api.session_headers(w.outsider), 400, "error.approval.group_mismatch"},
      {request, "approve", {{"Authorization", "Bearer " + w.api.add_api_key(w.approver, "acme")}}, 400,
       "error.approval.group_mismatch"},
  };
  for (const auto& c : cases) {
    // Posted with explicit headers instead of through decide(), which takes a user and so could
    // not send the API key case.
    const auto r = w.post("/api/v1/approvals/decide?company_id=acme", Json{{"company_id", "acme"}, {"id", c.id}, {"decision", c.decision}},
                          c.headers);
    EXPECT_EQ(r.status, c.status) << c.id << " " << r.body;

    if (!c.key.empty()) {
      EXPECT_EQ(error_key(r), c.key) << r.body;
    }
    if (c.status == 404) {
      EXPECT_NE(r.body.find("ApprovalRequest"), std::string::npos) << r.body;
    }
  }
  // Compared once, after the last case: a write by any of them would show here.
  EXPECT_EQ(w.state(), before);
}

TEST(BookingApprovals, AMemberWithoutTheApproveKeyIsRefused) {
  ApprovalsWorld w;
  w.add_rule(amount_over("100", "debit"), "hard");
  const std::int64_t id = w.book({{"4000", "500"}}, {{"1100", "500"}})["id"];
  // The approver stays in the group and loses only the permission, so the refusal below can come
  // from nothing but the missing key. It goes after the booking has been made and held.
  w.api.exec("DELETE FROM group_permissions WHERE permission_key = 'booking.approve'");
  const auto r = w.decide(request_of(w, id), "approve", w.approver);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_key(r), "error.permission_denied");
  EXPECT_EQ(posted(w, id), "0");
}

TEST(BookingApprovals, ABookingWhosePeriodClosedMeanwhileStaysOut) {
  ApprovalsWorld w;
  w.add_rule(amount_over("100", "debit"), "hard");
  const std::int64_t id = w.book({{"4000", "500"}}, {{"1100", "500"}})["id"];
  // Period 3 runs from 1 to 31 March 2025 and so covers the booking's date of 2025-03-14. It is
  // closed only after the booking is held, since the point is a period that was open when the
  // booking was made.
  w.api.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date, "
             "status) VALUES ('acme', 2025, 3, 'Maart', '2025-03-01', '2025-03-31', 'Closed')");
  const auto before = w.state();
  const auto r = w.decide(request_of(w, id), "approve", w.approver);
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(error_key(r), "error.period_closed");
  // The unchanged state shows that the approval itself was not kept either: the request is still
  // open, not approved with a booking left unposted.
  EXPECT_EQ(w.state(), before);
}

TEST(BookingApprovals, TwoDecisionsAtOnceDecideOnce) {
  ApprovalsWorld w;
  w.add_rule(amount_over("100", "debit"), "hard");
  const std::int64_t id = w.book({{"4000", "500"}}, {{"1100", "500"}})["id"];
  const auto request = request_of(w, id);
  // Both sessions are made before the threads start, so the two requests race over the decision
  // alone and not over writing session rows.
  const auto a = w.api.session_headers(w.approver);
  const auto b = w.api.session_headers(w.second);
  harness::HttpResult ra, rb;
  const Json approve{{"company_id", "acme"}, {"id", request}, {"decision", "approve"}};
  const Json reject{{"company_id", "acme"}, {"id", request}, {"decision", "reject"}};
  // Each thread writes only its own result, and both results are read only after the joins, so
  // they need no lock.
  std::thread one([&] { ra = w.post("/api/v1/approvals/decide?company_id=acme", approve, a); });
  std::thread two([&] { rb = w.post("/api/v1/approvals/decide?company_id=acme", reject, b); });
  one.join();
  two.join();
  EXPECT_EQ((ra.status == 200) + (rb.status == 200), 1) << ra.body << rb.body;
  const auto& refused = ra.status == 200 ? rb : ra;
  EXPECT_EQ(error_key(refused), "error.approval.already_decided");
  // Either thread may win. If the approval did, the booking is posted; if the rejection did, it
  // stays out. The test accepts both outcomes as long as the flag agrees with the winner.
  EXPECT_EQ(posted(w, id), ra.status == 200 ? "1" : "0");
}

TEST(BookingApprovals, AFailingEngineRefusesTheBooking) {
  ApprovalsWorld w;
  w.add_rule(amount_over("100", "debit"), "hard");
  // Makes the insert of a request fail inside the database, so the booking meets its rule but the
  // approval for it cannot be recorded.
  w.api.exec("CREATE TRIGGER boom BEFORE INSERT ON approval_requests BEGIN SELECT RAISE(ABORT, 'boom'); END");
  const auto before = w.state();
  // Written out in full because book() returns only the parsed reply, while this test needs the
  // status.
  const Json body{{"company_id", "acme"},  {"id", 0},
                  {"journal_id", "MEM"},   {"description", "x"},
                  {"period_number", 3},    {"fiscal_year", 2025},
                  {"date", "2025-03-14"},  {"lines", Json::array({Json{{"line_nr", 1}, {"account_id", "4000"},
                                                                       {"doc_ref", nullptr}, {"effective_date", "2025-03-14"},
                                                                       {"description", "a"}, {"amount", "500"},
                                                                       {"debit_credit", "Debit"}, {"relation_id", nullptr},
                                                                       {"invoice_ref", nullptr}},
                                                                  Json{{"line_nr", 2}, {"account_id", "1100"},
                                                                       {"doc_ref", nullptr}, {"effective_date", "2025-03-14"},
                                                                       {"description", "b"}, {"amount", "500"},
                                                                       {"debit_credit", "Credit"}, {"relation_id", nullptr},
                                                                       {"invoice_ref", nullptr}}})}};
  const auto r = w.post("/api/v1/journals/book?force=true&company_id=acme", body, w.booker);
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(w.state(), before);
  // No sequence row is left for acme, so the failed booking has not used up a transaction number.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sequences WHERE company_id = 'acme'"), 0);
}

// The full body of an update for an existing booking: the same journal, period and date as book()
// uses, with one debit and one credit line. Both lines take the same amount, so the booking stays
// balanced whatever the caller passes.
Json changed_booking(std::int64_t id, const std::string& amount) {
  return Json{{"company_id", "acme"}, {"id", id}, {"journal_id", "MEM"}, {"description", "kleiner"},
            {"period_number", 3}, {"fiscal_year", 2025}, {"date", "2025-03-14"},
            {"lines", Json::array({Json{{"line_nr", 1}, {"account_id", "4000"}, {"doc_ref", nullptr},
                                        {"effective_date", "2025-03-14"}, {"description", "a"}, {"amount", amount},
                                        {"debit_credit", "Debit"}, {"relation_id", nullptr}, {"invoice_ref", nullptr}},
                                   Json{{"line_nr", 2}, {"account_id", "1100"}, {"doc_ref", nullptr},
                                        {"effective_date", "2025-03-14"}, {"description", "b"}, {"amount", amount},
                                        {"debit_credit", "Credit"}, {"relation_id", nullptr},
                                        {"invoice_ref", nullptr}}})}};
}

// Sends the update as the booker. It goes through the client directly because the world offers
// only GET and POST, and so it has to add the content type itself.
HttpResult change_booking(ApprovalsWorld& w, std::int64_t id, const std::string& amount) {
  HeaderList h = w.api.session_headers(w.booker);
  h.emplace("Content-Type", "application/json");
  return w.api.client().request("PUT", "/api/v1/transactions/update?company_id=acme", changed_booking(id, amount).dump(),
                                h);
}

TEST(BookingApprovals, ChangingABookingCancelsItsRequestsAndAppliesTheRulesAgain) {
  ApprovalsWorld w;
  w.add_rule(amount_over("1000", "debit"), "hard");
  const std::int64_t id = w.book({{"4000", "1500"}}, {{"1100", "1500"}})["id"];
  // From 1500 down to 50, below the limit of 1000: the old request is cancelled, no new one is
  // made, and the booking is posted without a decision.
  const auto r = change_booking(w, id, "50");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r)["approval"], (Json{{"count", 0}, {"hard_locked", false}}));
  EXPECT_EQ(posted(w, id), "1");
  // Only one row can be read here, since the changed booking met no rule; a new request beside the
  // cancelled one would make this query ambiguous.
  EXPECT_EQ(w.text("SELECT status || ' ' || decision_reason FROM approval_requests"), "cancelled auto: tx gewijzigd");
}

TEST(BookingApprovals, ARejectionStopsHoldingABookingOnceItIsChangedAndApprovedAgain) {
  ApprovalsWorld w;
  w.add_rule(amount_over("1000", "debit"), "hard");
  const std::int64_t id = w.book({{"4000", "1500"}}, {{"1100", "1500"}})["id"];
  ASSERT_EQ(w.decide(request_of(w, id, 0), "reject", w.approver).status, 200);

  // 1200 still meets the rule, so the change makes a second request. From here index 0 is the old,
  // rejected request and index 1 the new one.
  const auto r = change_booking(w, id, "1200");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r)["approval"], (Json{{"count", 1}, {"hard_locked", true}}));
  EXPECT_EQ(posted(w, id), "0");
  EXPECT_EQ(w.text("SELECT status FROM approval_requests WHERE id = '" + request_of(w, id, 0) + "'"), "cancelled");
  EXPECT_EQ(w.decide(request_of(w, id, 1), "approve", w.approver).status, 200);
  // The rejection was turned into a cancellation by the change, so it no longer counts and the one
  // new approval is enough to post.
  EXPECT_EQ(posted(w, id), "1");
}

}  // namespace
}  // namespace morvinta::approvals_test
