// Mollie through a real server and a fake Mollie: the payment draft and its
// lines, the reruns, newest-first paging, settlements and the key rule.
#include <gtest/gtest.h>

#include "payment_world.hpp"

namespace morvinta::integrations_test {
namespace {

using harness::FakeAnswer;
using harness::FakeProvider;
using harness::FakeRequest;

// The test_ prefix matters: the last test of this file shows such a key refused for an integration
// that is not a sandbox.
const Json kMollieCredentials = {{"api_key", "test_abcdefghijklmnopqrstuvwxyz0123"}};

// The fake Mollie answers from the fields below at the moment of each request. A test therefore
// changes payments, settlements or page_size between two syncs, and the next sync sees the new
// state without new routes.
class MollieTest : public ::testing::Test {
 protected:
  PaymentWorld p;
  std::vector<Json> payments;     // newest first
  std::vector<Json> settlements;
  std::size_t page_size = 250;

  MollieTest() {
    p.fake.set_routes({{"GET", "/payments*", [this](const FakeRequest& r) { return payments_page(r); }},
                       {"GET", "/settlements*",
                        [this](const FakeRequest&) { return FakeProvider::json(mollie_settlements_page(settlements)); }},
                       {"GET", "/methods*", [](const FakeRequest&) { return FakeProvider::json("{}"); }}});
  }

  // Pages of `page_size` from the payment named by "from" on, newest first.
  FakeAnswer payments_page(const FakeRequest& r) {
    // Searches for the payment that "from" names; without "from" the page starts at the newest. An
    // unknown id runs to the end of the list and gives an empty page with no next one.
    std::size_t start = 0;
    const std::string from = r.param("from");
    while (!from.empty() && start < payments.size() && payments[start]["id"] != from) ++start;
    const std::size_t end = std::min(payments.size(), start + page_size);
    std::vector<Json> page(payments.begin() + static_cast<std::ptrdiff_t>(start),
                           payments.begin() + static_cast<std::ptrdiff_t>(end));
    // The next page starts at the first payment left off this one. With tr_6 to tr_1 and a page
    // size of 2, from=tr_4 returns tr_4 and tr_3 and names tr_2; an empty name marks the last
    // page.
    const std::string next = end < payments.size() ? payments[end]["id"].get<std::string>() : "";
    return FakeProvider::json(mollie_payments_page(page, next));
  }

  // Path and query of the requests the fake has recorded, in its order. Call clear_requests first
  // to see one sync alone.
  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const auto& r : p.fake.requests()) out.push_back(r.target);
    return out;
  }
};

// Mollie settles 9.71 of the 10.00 paid, which leaves a fee of 0.29.
Json paid_with_fee() {
  Json payment = mollie_payment("tr_1", "paid", "10.00", "Factuur F-2024-001");
  payment["settlementAmount"] = {{"value", "9.71"}, {"currency", "EUR"}};
  return payment;
}

TEST_F(MollieTest, PaidPaymentOfASalesInvoiceBecomesAHighDraftWithItsFee) {
  // This booking also has the payment's amount and lies within the date window, but the invoice
  // number in the description must win: it is the reason expected below, and the match is high.
  p.add_booking(7, "2025-03-01", "10.00", "VRK", "F-2024-001", "");
  payments = {paid_with_fee()};
  const std::string id = p.create("mollie", kMollieCredentials, {{"bank_mollie_account_id", "1200"}});
  const auto out = p.sync_ok(id);
  EXPECT_EQ(out["events_processed"], 1);
  EXPECT_EQ(out["new_cursor"], "tr_1");
  const auto e = p.event("tr_1");
  EXPECT_EQ(e["type"], "payment.paid");
  EXPECT_EQ(e["status"], "pending_review");
  EXPECT_EQ(e["confidence"], "high");
  EXPECT_EQ(e["invoice"], "7");
  EXPECT_EQ(e["reasons"], Json::parse(R"([{"i18n_key":"match.reason.invoice_number_in_description",)"
                                      R"("detail":"F-2024-001"}])"));
  // The debits 9.71 and 0.29 add up to the 10.00 credited. The fee lands on 4310 although the
  // configuration names no fee account, and only the line on 1300 points to the matched booking.
  EXPECT_EQ(e["proposal"], Json::parse(R"({"date":"2025-03-10","description":"Mollie tr_1 — Factuur F-2024-001",
    "lines":[{"account_id":"1200","debit":"9.71","credit":"0","description":"Mollie payment tr_1"},
             {"account_id":"4310","debit":"0.29","credit":"0","description":"Mollie-fee tr_1"},
             {"account_id":"1300","debit":"0","credit":"10.00","description":"Incasso factuur via Mollie tr_1",
              "matched_transaction_id":"7"}],"issues":[]})"));
  for (const auto& r : p.fake.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer " + kMollieCredentials["api_key"].get<std::string>());
}

// With "separate", written as a string or as an object with that key, the full 10.00 is debited
// and the fee gets no line. In the last two cases the bank account is present, yet the unreadable
// fee_pattern makes the whole configuration count as absent, so the issue is about the bank
// account.
TEST_F(MollieTest, FeePatternAndMissingAccountsShapeTheProposal) {
  struct Case {
    Json config;
    Json lines;
    Json issues;
  } cases[] = {
      {{{"bank_mollie_account_id", "1200"}, {"fee_pattern", "separate"}},
       Json::parse(R"([["1200","10.00","0"],["1300","0","10.00"]])"), Json::array()},
      {{{"bank_mollie_account_id", "1200"}, {"fee_pattern", {{"separate", nullptr}}}},
       Json::parse(R"([["1200","10.00","0"],["1300","0","10.00"]])"), Json::array()},
      {{{"bank_mollie_account_id", "1200"}, {"fee_account_id", "1010"}},
       Json::parse(R"([["1200","9.71","0"],["1010","0.29","0"],["1300","0","10.00"]])"), Json::array()},
      {Json::object(), Json::array(), Json::array({"integrations.draft.issue.bank_mollie_missing"})},
      // A configuration that does not read counts as none at all.
      {{{"bank_mollie_account_id", "1200"}, {"fee_pattern", 1}}, Json::array(),
       Json::array({"integrations.draft.issue.bank_mollie_missing"})},
      {{{"bank_mollie_account_id", "1200"}, {"fee_pattern", nullptr}}, Json::array(),
       Json::array({"integrations.draft.issue.bank_mollie_missing"})},
  };
  p.add_booking(7, "2025-03-01", "10.00", "VRK", "F-2024-001", "");
  payments = {paid_with_fee()};
  for (const auto& c : cases) {
    // tr_1 must be new to each case's integration, and p.event must not meet the draft of an
    // earlier case. Booking 7 stays, so every case has the same match.
    p.w.api.exec("DELETE FROM integration_events");
    p.w.api.exec("DELETE FROM integrations");
    p.sync_ok(p.create("mollie", kMollieCredentials, c.config));
    const auto proposal = p.event("tr_1")["proposal"];
    Json lines = Json::array();
    // Keeps account, debit and credit only, so the table need not repeat descriptions.
    for (const auto& l : proposal["lines"]) lines.push_back(Json::array({l["account_id"], l["debit"], l["credit"]}));
    EXPECT_EQ(lines, c.lines) << c.config;
    EXPECT_EQ(proposal["issues"], c.issues) << c.config;
  }
}

// Both payments name an existing invoice and have its amount; only the journal differs. Booking 7
// in VRK is booked at once, while booking 8 in MEM reaches medium and waits for review.
TEST_F(MollieTest, GreenOnlyBooksAPaymentOfASalesInvoiceAndLeavesOtherMatchesForReview) {
  p.add_booking(7, "2025-03-01", "10.00", "VRK", "F-2024-001");
  p.add_booking(8, "2025-03-01", "10.00", "MEM", "F-2024-002");
  Json other = mollie_payment("tr_2", "paid", "10.00", "Factuur F-2024-002");
  payments = {other, mollie_payment("tr_1", "paid", "10.00", "Factuur F-2024-001")};
  p.sync_ok(p.create("mollie", kMollieCredentials,
                     {{"bank_mollie_account_id", "1200"}, {"auto_confirm_mode", "green_only"}}));
  EXPECT_EQ(p.event("tr_1")["status"], "auto_booked");
  EXPECT_EQ(p.event("tr_2")["confidence"], "medium");
  EXPECT_EQ(p.event("tr_2")["status"], "pending_review");
}

// The second sync meets the same payment and must count it as skipped, not store it again. The
// third finds one new payment in front of the known one.
TEST_F(MollieTest, RerunsSkipKnownPaymentsAndFetchNewerOnes) {
  payments = {mollie_payment("tr_1", "paid", "5.00")};
  const std::string id = p.create("mollie", kMollieCredentials, {{"bank_mollie_account_id", "1200"}});
  EXPECT_EQ(p.sync_ok(id)["events_processed"], 1);

  const auto second = p.sync_ok(id);
  EXPECT_EQ(second["events_processed"], 0);
  EXPECT_EQ(second["events_skipped"], 1);
  EXPECT_EQ(p.w.text("SELECT last_sync_status FROM integrations"), "no_changes");

  // New payments go in at the front, because the fake serves the list in this order and Mollie
  // lists newest first.
  payments.insert(payments.begin(), mollie_payment("tr_2", "paid", "6.00"));
  // Without this, targets().front() below would be a request of the first sync.
  p.fake.clear_requests();
  const auto third = p.sync_ok(id);
  EXPECT_EQ(third["events_processed"], 1);
  EXPECT_EQ(third["new_cursor"], "tr_2");
  EXPECT_EQ(targets().front(), "/payments?limit=250");  // always the newest page first
  EXPECT_EQ(p.w.count("SELECT COUNT(*) FROM integration_events"), 2);
}

// An event is known by payment and type together. tr_1 was stored as payment.open, which leaves
// its match status NULL; once paid, it counts as processed again and gets a second event, this
// time a draft.
TEST_F(MollieTest, AStatusChangeIsANewEventAndOnlyThePaidOneADraft) {
  payments = {mollie_payment("tr_1", "open", "5.00")};
  const std::string id = p.create("mollie", kMollieCredentials, {{"bank_mollie_account_id", "1200"}});
  p.sync_ok(id);
  EXPECT_EQ(p.event("tr_1", "payment.open")["status"], nullptr);
  payments = {mollie_payment("tr_1", "paid", "5.00")};
  EXPECT_EQ(p.sync_ok(id)["events_processed"], 1);
  EXPECT_EQ(p.event("tr_1", "payment.paid")["status"], "pending_review");
}

TEST_F(MollieTest, PagingStopsAtTheFirstPageWithNothingNewOncePastTheCursor) {
  page_size = 2;
  // Counts down so that tr_6, the newest, comes first.
  for (int i = 6; i >= 1; --i) payments.push_back(mollie_payment("tr_" + std::to_string(i), "paid", "1.00"));
  const std::string id = p.create("mollie", kMollieCredentials);
  EXPECT_EQ(p.sync_ok(id)["events_processed"], 6);  // three pages, all new
  EXPECT_EQ(p.w.text("SELECT last_cursor FROM integrations"), "tr_6");

  // The new payment shifts the pages: the first is now tr_7 and tr_6, the second tr_5 and tr_4.
  // The page that holds the cursor tr_6 also holds something new, so the sync still reads one page
  // more before it stops.
  payments.insert(payments.begin(), mollie_payment("tr_7", "paid", "1.00"));
  p.fake.clear_requests();
  const auto out = p.sync_ok(id);
  EXPECT_EQ(out["events_processed"], 1);
  EXPECT_EQ(out["new_cursor"], "tr_7");
  // tr_7, tr_6 (new, past the cursor), then tr_5, tr_4: nothing new, stop.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/payments?limit=250", "/payments?limit=250&from=tr_5",
                                                 "/settlements?limit=250"}));
}

// A page with nothing new may not end the sync by itself. After the failure tr_2 is stored and
// tr_1 is not, so the next run finds only known payments on its first page and must still go on to
// the second.
TEST_F(MollieTest, ASyncThatFailedHalfwayIsCompletedByTheNextOne) {
  page_size = 1;
  payments = {mollie_payment("tr_2", "paid", "1.00"), mollie_payment("tr_1", "paid", "1.00")};
  const std::string id = p.create("mollie", kMollieCredentials);
  // Only the first page, asked for without "from", is answered; the request for tr_1 gets a 500.
  p.fake.set_routes({{"GET", "/payments*", [this](const FakeRequest& r) {
                        return r.param("from").empty() ? payments_page(r) : FakeProvider::status(500);
                      }}});
  EXPECT_EQ(p.sync(id).status, 400);
  // The payment of the page that did arrive is kept although the sync as a whole failed.
  EXPECT_EQ(p.w.count("SELECT COUNT(*) FROM integration_events"), 1);
  p.fake.set_routes({{"GET", "/payments*", [this](const FakeRequest& r) { return payments_page(r); }},
                     {"GET", "/settlements*", [](const FakeRequest&) { return FakeProvider::json("{}"); }}});
  EXPECT_EQ(p.sync_ok(id)["events_processed"], 1);  // tr_1 on the page the failure left unread
  EXPECT_EQ(p.w.count("SELECT COUNT(*) FROM integration_events"), 2);
}

// The settlement passes three stages: pending leaves no event, paidout stores one that waits for
// the bank, and a matching bank line turns that event into a draft for review.
TEST_F(MollieTest, SettlementsAreRecordedOnlyOncePaidOutAndWaitForTheirBankLine) {
  const std::string id = p.create("mollie", kMollieCredentials, {{"bank_account_id", "1010"}, {"bank_mollie_account_id", "1200"}});
  // settledAt is filled from the start, so it is the status that keeps the pending settlement out.
  Json settlement = {{"id", "stl_1"}, {"reference", "1234.5678.01"}, {"status", "pending"},
                     {"amount", {{"value", "150.00"}, {"currency", "EUR"}}},
                     {"settledAt", "2025-04-02T10:00:00+00:00"}};
  settlements = {settlement};
  p.sync_ok(id);
  EXPECT_EQ(p.w.count("SELECT COUNT(*) FROM integration_events"), 0);

  settlements[0]["status"] = "paidout";
  EXPECT_EQ(p.sync_ok(id)["events_processed"], 1);
  EXPECT_EQ(p.event("stl_1")["status"], "settlement_pending_bank");

  // The bank line carries both the settlement's reference and its amount. The sync after it must
  // look again at a settlement it already stored, not just skip it as known.
  p.add_bank_line("Mollie uitbetaling 1234.5678.01", "150.00");
  p.sync_ok(id);
  const auto e = p.event("stl_1");
  EXPECT_EQ(e["status"], "pending_review");
  EXPECT_EQ(e["confidence"], "high");
  // The payout moves 150.00 from the Mollie account to the bank: the first line is on
  // bank_account_id, and the second credits the full amount.
  EXPECT_EQ(e["proposal"]["lines"][0]["account_id"], "1010");
  EXPECT_EQ(e["proposal"]["lines"][1]["credit"], "150.00");
}

// A key with a known prefix but the wrong mode is a configuration error. A key without such a
// prefix, empty or like abc_test where "test" stands at the end, is an invalid credential.
TEST_F(MollieTest, KeysOfTheWrongModeAreRefusedBeforeAnyRequest) {
  struct Case {
    Json credentials;
    bool sandbox;
    std::string key;
  } cases[] = {{{{"api_key", "live_abc"}}, true, "error.integrations.config"},
               {{{"api_key", "test_abc"}}, false, "error.integrations.config"},
               {{{"api_key", "abc_test"}}, true, "error.integrations.invalid_credentials"},
               {{{"api_key", ""}}, true, "error.integrations.invalid_credentials"}};
  for (const auto& c : cases) {
    const std::string id = p.create("mollie", c.credentials, Json::object(), c.sandbox);
    // Testing the connection and syncing must both refuse with the same error key.
    for (const char* route : {"/test", "/sync"}) {
      const auto r = p.w.post(std::string("/api/v1/integrations") + route + "?company_id=acme&id=" + id, Json::object());
      EXPECT_EQ(r.status, 400) << c.credentials << route;
      EXPECT_EQ(error_key(r), c.key) << c.credentials << route;
    }
  }
  // Checked once after the loop, so a request from any case or route would show here.
  EXPECT_TRUE(p.fake.requests().empty());
}

}  // namespace
}  // namespace morvinta::integrations_test
