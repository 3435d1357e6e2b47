// The ledger integrity check through a real server.
#include <gtest/gtest.h>

#include "support/api_harness.hpp"
#include "support/auth_world.hpp"
#include "support/captured_log.hpp"
#include "modules/access/integrity.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// Checks how a company's debit and credit lines are compared, through the check-now and status
// routes and through the daily pass. IntegrityWorld lays down one journal, transaction and account
// in "acme", and line() adds lines to them by SQL, so that a test can also store an amount that is
// no number. Status reports what the last check stored, so a test calls check() before it reads a
// result with status(). The last test uses the same world for the list of rows that a migration
// set aside.
struct IntegrityWorld {
  ApiHarness api;
  std::string admin;
  IntegrityWorld() {
    api.add_companies_with_groups({"acme", "beta"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    // Lines name transaction 1 and account 'A', and the transaction names journal 'M', so these
    // rows go in before any line. "beta" gets none of them and stays without lines.
    api.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'M', 'M', 'Memorial')");
    api.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
             "VALUES ('acme', 1, 'M', 't', 1, 2026, '2026-01-01')");
    api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', 'A', 'A', "
             "'Balance')");
  }
  // Writes only to transaction 1 of "acme". The amount is passed as text and stored as given,
  // which is what lets a case use "abc".
  void line(int nr, const char* side, const char* amount) {
    api.exec(std::string("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                         "effective_date, description, amount, debit_credit) VALUES ('acme', 1, ") +
             std::to_string(nr) + ", 'A', '2026-01-01', 'l', '" + amount + "', '" + side + "')");
  }
  Json check(const std::string& company) {
    const auto r =
        api.client().request("POST", "/api/v1/integrity/check-now?company_id=" + company, "", api.session_headers(admin));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  Json status(const std::string& company) {
    return api.client().get("/api/v1/integrity/status?company_id=" + company, api.session_headers(admin)).json();
  }
};

TEST(Integrity, DifferencesAndUnreadableAmountsAreReported) {
  struct Case {
    std::vector<std::tuple<const char*, const char*>> lines;
    std::string off;
    bool balanced;
  };
  // The difference is debit minus credit: 90.00 - 100.00 gives "-10.00", so the sign tells which
  // side is short. Without lines it is "0", with no decimals. In the last case "abc" adds nothing
  // and 100.00 - 100.00 gives "0.00", yet the books are not balanced, so the flag cannot be worked
  // out from the amount alone.
  const std::vector<Case> cases{
      {{}, "0", true},
      {{{"Debit", "100.00"}, {"Credit", "100.00"}}, "0.00", true},
      {{{"Debit", "100.00"}, {"Credit", "90.00"}}, "10.00", false},
      {{{"Debit", "90.00"}, {"Credit", "100.00"}}, "-10.00", false},
      // An amount nobody can read is no proof of balance.
      {{{"Debit", "100.00"}, {"Credit", "100.00"}, {"Debit", "abc"}}, "0.00", false},
  };
  for (const auto& c : cases) {
    // Each case needs a new world: lines of an earlier case would count in the totals, and the
    // numbering starts at 1 again.
    IntegrityWorld w;
    int nr = 0;
    for (const auto& [side, amount] : c.lines) w.line(++nr, side, amount);
    EXPECT_EQ(w.check("acme"), Json({{"company_id", "acme"}, {"off_amount", c.off}, {"balanced", c.balanced}}));
    // Read back through the other route, to show that the check stored its outcome and did not
    // just return it.
    const auto s = w.status("acme");
    EXPECT_EQ(s["off_amount"], c.off);
    EXPECT_EQ(s["balanced"], c.balanced);
  }
}

// A line stored on an account the chart lacks (before the database refused
// such lines) drops out of every report: the books are not called balanced
// while one is there, even when debit equals credit over all lines.
TEST(Integrity, ALineOnAnAccountTheChartLacksIsNoBalance) {
  IntegrityWorld w;
  w.line(1, "Debit", "100.00");
  w.line(2, "Credit", "100.00");
  // Balanced before the change, so the later false can come only from the moved line.
  EXPECT_EQ(w.check("acme")["balanced"], true);
  w.api.exec("DROP TRIGGER trg_transaction_lines_account_in_chart_update");
  w.api.exec("UPDATE transaction_lines SET account_id = 'weg' WHERE company_id = 'acme' AND line_nr = 2");
  EXPECT_EQ(w.check("acme"), Json({{"company_id", "acme"}, {"off_amount", "0.00"}, {"balanced", false}}));
  EXPECT_EQ(w.status("acme")["balanced"], false);
  // This reads the stored number itself, not a count of settings rows: one line, number 2, is off
  // the chart.
  EXPECT_EQ(w.api.count("SELECT value FROM settings WHERE company_id = 'acme' AND key = 'integrity_lines_off_chart'"),
            1);
}

TEST(Integrity, StatusReportsTheCompanysOwnCheckOnly) {
  IntegrityWorld w;
  w.line(1, "Debit", "5.00");
  EXPECT_EQ(w.check("acme")["balanced"], false);
  EXPECT_EQ(w.status("acme")["balanced"], false);
  // "beta" was never checked, so it shows the starting values: no check time, "0" and balanced.
  // The imbalance of "acme" must not leak into them.
  const auto s = w.status("beta");
  EXPECT_EQ(s, Json({{"company_id", "beta"}, {"last_check", ""}, {"off_amount", "0"}, {"balanced", true}}));
}

TEST(Integrity, CheckNowIsForAdministratorsAndLimited) {
  IntegrityWorld w;
  const auto clerk = w.api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
  auto r = w.api.client().request("POST", "/api/v1/integrity/check-now", "", w.api.session_headers(clerk));
  EXPECT_EQ(r.status, 403);
  const auto h = w.api.session_headers(w.admin);
  // The replies in the loop are not looked at, so the test proves that call 21 is refused, not
  // that all 20 before it were let through.
  for (int i = 0; i < 20; ++i) w.api.client().request("POST", "/api/v1/integrity/check-now", "", h);
  r = w.api.client().request("POST", "/api/v1/integrity/check-now", "", h);
  EXPECT_EQ(r.status, 429);
}

TEST(Integrity, TheDailyPassChecksEveryCompanyAndWarnsOfAnImbalance) {
  IntegrityWorld w;
  w.line(1, "Debit", "100.00");
  w.line(2, "Credit", "99.50");
  // The capture has to be in place before the pass runs, or its warnings would be missed.
  CapturedLog log;
  access::run_integrity_check(w.api.pool());
  // "default" and "beta" have no lines, but their check must be recorded too.
  for (const char* company : {"default", "acme", "beta"}) {
    EXPECT_EQ(w.api.count(std::string("SELECT COUNT(*) FROM settings WHERE key = 'integrity_last_check' AND "
                                      "company_id = '") + company + "'"),
              1)
        << company;
  }
  // 100.00 - 99.50 = 0.50; the warning gives the difference and both totals.
  EXPECT_NE(log.text().find("DB-integrity check: company 'acme' off by 0.50 (debit 100.00 vs credit 99.50)"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(log.text().find("company 'beta'"), std::string::npos) << log.text();
}

// The rows a migration set aside are listed for the installation's
// administrator, each whole with the row that kept its key; a company's
// administrator or a bookkeeper is refused.
TEST(Integrity, TheRowsAMigrationSetAsideAreListedForTheAdministrator) {
  IntegrityWorld w;
  // The two rows differ in company and in kept_json: the second has NULL there, as no other row
  // kept its key.
  w.api.exec(
      "INSERT INTO rows_set_aside (set_aside_by, table_name, company_id, reason, row_json, kept_json) VALUES "
      "('123_monthly_periods_with_their_rows.sql', 'budgets', 'acme', 'met on one month', "
      "'{\"month\":8,\"amount\":\"-50.00\"}', '{\"month\":8,\"amount\":\"-200.00\"}'), "
      "('123_monthly_periods_with_their_rows.sql', 'margin_period_totals', 'beta', 'no whole period', "
      "'{\"period_number\":13}', NULL)");
  // Without company_id the list covers all companies, here 2 rows; with "beta" below it narrows to
  // 1.
  const auto all = w.api.client().get("/api/v1/integrity/set-aside", w.api.session_headers(w.admin));
  ASSERT_EQ(all.status, 200) << all.body;
  const auto j = all.json();
  EXPECT_EQ(j["total"], 2);
  ASSERT_EQ(j["rows"].size(), 2u);
  EXPECT_EQ(j["rows"][0]["set_aside_by"], "123_monthly_periods_with_their_rows.sql");
  EXPECT_EQ(j["rows"][0]["table_name"], "budgets");
  EXPECT_EQ(j["rows"][0]["company_id"], "acme");
  EXPECT_EQ(j["rows"][0]["reason"], "met on one month");
  // The column holds JSON as text, but the reply must carry it as an object. The amount inside
  // stays a string, so its decimals are kept.
  EXPECT_EQ(j["rows"][0]["row"], (Json{{"month", 8}, {"amount", "-50.00"}}));
  EXPECT_EQ(j["rows"][0]["kept"], (Json{{"month", 8}, {"amount", "-200.00"}}));
  EXPECT_TRUE(j["rows"][1]["kept"].is_null());
  const auto beta = w.api.client().get("/api/v1/integrity/set-aside?company_id=beta", w.api.session_headers(w.admin));
  ASSERT_EQ(beta.status, 200) << beta.body;
  EXPECT_EQ(beta.json()["total"], 1);
  EXPECT_EQ(beta.json()["rows"][0]["table_name"], "margin_period_totals");

  // The owner is Admin of "acme" and asks for that company's own rows, and is still refused: the
  // right has to be held in "default".
  const auto owner = w.api.add_user("owner", {{"acme", "Admin"}}, {"acme"});
  const auto clerk = w.api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
  for (const auto& who : {owner, clerk}) {
    const auto r = w.api.client().get("/api/v1/integrity/set-aside?company_id=acme", w.api.session_headers(who));
    EXPECT_EQ(r.status, 403) << r.body;
  }
}

}  // namespace
