// Payouts waiting for their bank line: the matcher releases them, and
// confirming one books its bank line in the same step.
#include <gtest/gtest.h>

#include "integrations_world.hpp"

namespace morvinta::integrations_test {
namespace {

class SettlementsTest : public ::testing::Test {
 protected:
  IntegrationsWorld w;
  std::string id = w.create({{"provider", "mollie"},
                             {"name", "Mollie"},
                             {"sandbox", true},
                             {"credentials", {{"api_key", "test_abc"}}},
                             {"config", {{"bank_account_id", "1100"}, {"bank_mollie_account_id", "1300"}}},
                             {"sync_journal_id", "BNK"}});

  void add_settlement(const std::string& draft, const std::string& reference, const std::string& amount) {
    Json payload = {{"id", "stl_" + draft}, {"amount", {{"value", amount}, {"currency", "EUR"}}},
                    {"settledAt", "2025-04-02T10:00:00+00:00"}};
    if (!reference.empty()) payload["reference"] = reference;
    w.api.exec("INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
               "payload_json, processed_at, match_status) VALUES ('" + draft + "', '" + id + "', 'acme', 'mollie', "
               "'stl_" + draft + "', 'settlement.paid', '" + payload.dump() + "', '2025-04-02T10:00:00+00:00', "
               "'settlement_pending_bank')");
  }
  void add_line(const std::string& description, const std::string& amount, const std::string& side = "Credit",
                const std::string& status = "unbooked") {
    static int n = 0;
    w.api.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, status, "
               "dedup_hash) VALUES ('acme', '2025-04-03', '" + amount + "', '" + side + "', '" + description + "', '" +
               status + "', 'h" + std::to_string(++n) + "')");
  }
  Json match() {
    const auto r = w.post("/api/v1/integrations/match-payouts?company_id=acme&id=" + id, Json::object());
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r);
  }
};

TEST_F(SettlementsTest, ReleasesOnAnExactUnbookedCreditLine) {
  add_settlement("s1", "1234.5678.01", "1500.00");
  add_line("Mollie payout 1234.5678.01 uitbetaling", "1500");
  EXPECT_EQ(match()["matched"], 1);
  EXPECT_EQ(w.text("SELECT match_status || '/' || match_confidence FROM integration_events"), "pending_review/high");
  EXPECT_EQ(w.text("SELECT match_reasons_json FROM integration_events"),
            R"([{"i18n_key":"match.reason.settlement_bank_reference","detail":"1234.5678.01"}])");
  const auto draft = body_of(w.get("/api/v1/integrations/drafts/get?company_id=acme&id=s1"));
  EXPECT_EQ(draft["suggestion"]["lines"][0]["debit"], "1500.00");
  EXPECT_EQ(draft["suggestion"]["lines"][0]["account_id"], "1100");
  EXPECT_EQ(draft["suggestion"]["lines"][1]["credit"], "1500.00");
  EXPECT_EQ(draft["suggestion"]["date"], "2025-04-02");
  EXPECT_EQ(match()["matched"], 0);  // nothing waits any more
}

TEST_F(SettlementsTest, LinesThatDoNotFitLeaveItWaiting) {
  struct Case {
    std::string description, amount, side, status;
  } cases[] = {{"ref 1234.5678.01", "1500", "Debit", "unbooked"},
               {"ref 1234.5678.01", "1500.01", "Credit", "unbooked"},
               {"ref 1234.5678.01", "1499.995", "Credit", "unbooked"},
               {"ref 1234.5678.01", "1500", "Credit", "booked"},
               {"ref 1234.5678.01", "1500", "Credit", "dismissed"},
               {"ref 1234x5678.01", "1500", "Credit", "unbooked"}};
  add_settlement("s1", "1234.5678.01", "1500.00");
  for (const auto& c : cases) {
    w.api.exec("DELETE FROM bank_staging_lines");
    add_line(c.description, c.amount, c.side, c.status);
    EXPECT_EQ(match()["matched"], 0) << c.description << c.amount << c.side << c.status;
  }
  // Wildcards in a reference are taken literally.
  add_settlement("s2", "%", "10.00");
  add_line("anything", "10");
  EXPECT_EQ(match()["matched"], 0);
  add_settlement("s3", "", "10.00");
  EXPECT_EQ(match()["matched"], 0);
  add_line("within half a cent 1234.5678.01", "1500.004");
  EXPECT_EQ(match()["matched"], 1);
}

TEST_F(SettlementsTest, ConfirmingAPayoutBooksItsBankLine) {
  add_settlement("s1", "1234.5678.01", "1500.00");
  add_line("Mollie 1234.5678.01", "1500");
  match();
  const auto r = w.post("/api/v1/integrations/drafts/confirm?company_id=acme&id=s1", Json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string tx = std::to_string(body_of(r)["transaction_id"].get<std::int64_t>());
  EXPECT_EQ(w.text("SELECT status || '/' || booked_transaction_id FROM bank_staging_lines"), "booked/" + tx);
}

TEST_F(SettlementsTest, APayoutWhoseBankLineWasBookedElsewhereIsRefused) {
  add_settlement("s1", "1234.5678.01", "1500.00");
  add_line("Mollie 1234.5678.01", "1500");
  match();
  w.api.exec("UPDATE bank_staging_lines SET status = 'booked'");
  const std::string before = w.state();
  const auto r = w.post("/api/v1/integrations/drafts/confirm?company_id=acme&id=s1", Json::object());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_key(r), "error.integrations.config");
  EXPECT_EQ(w.state(), before);
}

TEST_F(SettlementsTest, MissingAccountsReleaseWithAnIssue) {
  w.post("/api/v1/integrations/update?company_id=acme&id=" + id, Json{{"config", {{"bank_account_id", 5}}}});
  add_settlement("s1", "REF1", "20.00");
  add_line("REF1", "20.00");
  EXPECT_EQ(match()["matched"], 1);
  const auto draft = body_of(w.get("/api/v1/integrations/drafts/get?company_id=acme&id=s1"));
  EXPECT_EQ(draft["suggestion"]["issues"][0], "integrations.draft.issue.bank_account_missing");
  EXPECT_TRUE(draft["suggestion"]["lines"].empty());
  EXPECT_EQ(error_key(w.post("/api/v1/integrations/match-payouts?company_id=beta&id=" + id, Json::object())),
            "error.integrations.not_found");
}

}  // namespace
}  // namespace morvinta::integrations_test
