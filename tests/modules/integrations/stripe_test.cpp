// Stripe through a real server and a fake Stripe: amounts in minor units,
// the fee from the balance transaction, the charge's date, payouts waiting
// for their bank line, newest-first paging and the key rule.
#include <gtest/gtest.h>

#include "payment_world.hpp"

namespace morvinta::integrations_test {
namespace {

using harness::FakeAnswer;
using harness::FakeProvider;
using harness::FakeRequest;

const Json kStripeCredentials = {{"secret_key", "sk_test_abcdefghijklmnop"}};
constexpr std::int64_t kCreated = 1710072000;  // 2024-03-10T12:00:00Z

Json charge(const std::string& id, std::int64_t amount, const Json& currency = "eur",
            const std::string& status = "succeeded") {
  Json c = {{"id", id}, {"object", "charge"}, {"amount", amount}, {"status", status}, {"created", kCreated}};
  if (!currency.is_null()) c["currency"] = currency;
  return c;
}

Json payout(const std::string& id, std::int64_t amount, const std::string& status, const std::string& descriptor) {
  return {{"id", id}, {"amount", amount}, {"currency", "eur"}, {"status", status},
          {"statement_descriptor", descriptor}, {"arrival_date", 1714608000}};  // 2024-05-02
}

class StripeTest : public ::testing::Test {
 protected:
  PaymentWorld p;
  std::vector<Json> charges;  // newest first
  std::vector<Json> payouts;
  std::size_t page_size = 100;

  StripeTest() {
    p.fake.set_routes({{"GET", "/charges*", [this](const FakeRequest& r) { return list(charges, r); }},
                       {"GET", "/payouts*", [this](const FakeRequest& r) { return list(payouts, r); }},
                       {"GET", "/balance*", [](const FakeRequest&) { return FakeProvider::json("{}"); }}});
  }

  FakeAnswer list(const std::vector<Json>& items, const FakeRequest& r) {
    std::size_t start = 0;
    const std::string after = r.param("starting_after");
    if (!after.empty()) {
      while (start < items.size() && items[start]["id"] != after) ++start;
      ++start;
    }
    start = std::min(start, items.size());
    const std::size_t end = std::min(items.size(), start + page_size);
    const std::vector<Json> page(items.begin() + static_cast<std::ptrdiff_t>(start),
                                 items.begin() + static_cast<std::ptrdiff_t>(end));
    return FakeProvider::json(stripe_list(page, end < items.size()));
  }

  std::string create(Json config = {{"bank_stripe_account_id", "1200"}, {"default_revenue_account_id", "8000"}}) {
    return p.create("stripe", kStripeCredentials, std::move(config));
  }
};

TEST_F(StripeTest, MinorUnitsFollowTheCurrency) {
  charges = {charge("ch_eur", 1050), charge("ch_jpy", 1050, "jpy"), charge("ch_none", 1050, nullptr),
             charge("ch_bhd", 1050, "bhd"), charge("ch_whole", 1000)};
  p.sync_ok(create());
  const std::pair<const char*, const char*> expected[] = {
      {"ch_eur", "10.50"}, {"ch_jpy", "1050"}, {"ch_none", "10.50"}, {"ch_bhd", "10.50"}, {"ch_whole", "10.00"}};
  for (const auto& [id, amount] : expected) {
    const auto lines = p.event(id)["proposal"]["lines"];
    EXPECT_EQ(lines[0]["debit"], amount) << id;
    EXPECT_EQ(lines[1]["credit"], amount) << id;
    EXPECT_EQ(lines[1]["account_id"], "8000") << id;
  }
}

TEST_F(StripeTest, TheBalanceTransactionGivesTheFeeAndCreatedTheDate) {
  Json with_net = charge("ch_net", 10000);
  with_net["balance_transaction"] = {{"id", "txn_1"}, {"net", 9710}};
  Json with_id = charge("ch_id", 10000);
  with_id["balance_transaction"] = "txn_2";
  charges = {with_net, with_id};
  p.sync_ok(create());
  const auto net = p.event("ch_net");
  EXPECT_EQ(net["type"], "charge.succeeded");
  EXPECT_EQ(net["status"], "pending_review");
  EXPECT_EQ(net["proposal"]["date"], "2024-03-10");
  EXPECT_EQ(net["proposal"]["lines"], Json::parse(R"J([
    {"account_id":"1200","debit":"97.10","credit":"0","description":"Mollie payment ch_net"},
    {"account_id":"4310","debit":"2.90","credit":"0","description":"Mollie-fee ch_net"},
    {"account_id":"8000","debit":"0","credit":"100.00","description":"Mollie payment ch_net (geen factuur-match)"}])J"));
  const auto id = p.event("ch_id")["proposal"]["lines"];
  ASSERT_EQ(id.size(), 2u);
  EXPECT_EQ(id[0]["debit"], "100.00");
}

TEST_F(StripeTest, TheChargeDateFindsTheBookingOfItsAmount) {
  p.add_booking(3, "2024-03-01", "25.00", "VRK");
  charges = {charge("ch_1", 2500)};
  p.sync_ok(create());
  const auto e = p.event("ch_1");
  EXPECT_EQ(e["confidence"], "medium");
  EXPECT_EQ(e["invoice"], "3");
}

TEST_F(StripeTest, ChargesThatDidNotSucceedAreHistoryOnly) {
  Json no_status = charge("ch_2", 500);
  no_status.erase("status");
  charges = {charge("ch_1", 500, "eur", "failed"), no_status};
  p.sync_ok(create());
  EXPECT_EQ(p.event("ch_1")["type"], "charge.failed");
  EXPECT_EQ(p.event("ch_2")["type"], "charge.unknown");
  EXPECT_EQ(p.w.count("SELECT COUNT(*) FROM integration_events WHERE match_status IS NULL AND match_confidence IS NULL "
                      "AND suggested_lines_json IS NULL AND match_reasons_json IS NULL"),
            2);
}

TEST_F(StripeTest, PaidPayoutsWaitForTheirBankLineAndOthersAreLeftForLater) {
  const std::string id = create({{"bank_stripe_account_id", "1200"}, {"bank_account_id", "1010"}});
  payouts = {payout("po_1", 15000, "in_transit", "MORVINTA PO1"), payout("po_2", 2000, "paid", "MORVINTA PO2"),
             payout("po_3", 3000, "paid", "")};
  p.add_bank_line("STRIPE MORVINTA PO2 uitbetaling", "20.00");
  p.sync_ok(id);
  EXPECT_EQ(p.event("po_1"), nullptr);
  const auto found = p.event("po_2");
  EXPECT_EQ(found["type"], "payout.paid");
  EXPECT_EQ(found["status"], "pending_review");
  EXPECT_EQ(found["confidence"], "high");
  EXPECT_EQ(found["proposal"]["date"], "2024-05-02");
  EXPECT_EQ(found["proposal"]["lines"][0]["account_id"], "1010");
  EXPECT_EQ(found["proposal"]["lines"][1]["account_id"], "1200");
  EXPECT_EQ(p.event("po_3")["status"], "settlement_pending_bank");  // no descriptor, no look-up

  payouts[0]["status"] = "paid";
  EXPECT_EQ(p.sync_ok(id)["events_processed"], 1);
  EXPECT_EQ(p.event("po_1")["status"], "settlement_pending_bank");
  p.add_bank_line("MORVINTA PO1", "150.00");
  const auto released = p.w.post("/api/v1/integrations/match-payouts?company_id=acme&id=" + id, Json::object());
  EXPECT_EQ(body_of(released)["matched"], 1) << released.body;
  EXPECT_EQ(p.event("po_1")["status"], "pending_review");
  EXPECT_EQ(p.event("po_1")["confidence"], "high");
}

TEST_F(StripeTest, PagesAreReadNewestFirstUntilNothingIsNew) {
  page_size = 2;
  for (int i = 5; i >= 1; --i) charges.push_back(charge("ch_" + std::to_string(i), 100));
  const std::string id = create();
  EXPECT_EQ(p.sync_ok(id)["events_processed"], 5);
  EXPECT_EQ(p.w.text("SELECT last_cursor FROM integrations"), "ch_5");
  charges.insert(charges.begin(), charge("ch_6", 100));
  p.fake.clear_requests();
  const auto out = p.sync_ok(id);
  EXPECT_EQ(out["events_processed"], 1);
  EXPECT_EQ(out["new_cursor"], "ch_6");
  std::vector<std::string> targets;
  for (const auto& r : p.fake.requests()) targets.push_back(r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/charges?limit=100", "/charges?limit=100&starting_after=ch_5",
                                               "/payouts?limit=100"}));
}

TEST_F(StripeTest, KeysAreCheckedBeforeAnyRequest) {
  struct Case {
    Json key;
    bool sandbox;
    std::string error;  // empty: passes
  } cases[] = {{"sk_test", true, "error.integrations.invalid_credentials"},
               {"pk_test_abc", true, "error.integrations.invalid_credentials"},
               {"whsec_abcdefgh", true, "error.integrations.invalid_credentials"},
               {"", true, "error.integrations.invalid_credentials"},
               {12345678, true, "error.integrations.invalid_credentials"},
               {"sk_live_abc", true, "error.integrations.config"},
               {"rk_test_abc", false, "error.integrations.config"},
               {"rk_live_abc", false, ""},
               {"rk_test_abc", true, ""}};
  for (const auto& c : cases) {
    p.fake.clear_requests();
    const std::string id = p.create("stripe", {{"secret_key", c.key}}, Json::object(), c.sandbox);
    const auto r = p.w.post("/api/v1/integrations/test?company_id=acme&id=" + id, Json::object());
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 200) << c.key << r.body;
      EXPECT_EQ(p.fake.requests().size(), 1u);
    } else {
      EXPECT_EQ(error_key(r), c.error) << c.key;
      EXPECT_TRUE(p.fake.requests().empty()) << c.key;
    }
  }
}

}  // namespace
}  // namespace morvinta::integrations_test
