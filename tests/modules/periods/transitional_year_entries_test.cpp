// What a caller names by a period number accepts every period of a year
// that covers more months than twelve (after its start month changed) and
// refuses the numbers beyond its last one, as a twelve-month year refuses
// 13: the foreign-currency revaluation of a period and the year-end
// inventory correction. Through the real server.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// "acme": calendar 2025 and 2026, then start month 4, so FY2027 runs from
// 2027-01-01 to 2028-03-31 in fifteen periods. "beta": calendar 2027.
struct TransitionalBooks {
  // Each TransitionalBooks owns its own harness, and the three tests each construct one, so
  // bookings made in one test do not count in another.
  ApiHarness api;
  // What add_user returned; send and get pass it to session_headers, so it has to be set before
  // the first request in the constructor.
  std::string admin;

  // The order matters: accounts first, then acme's years 2025 and 2026, then the new start month,
  // and only then 2027, which is thereby created under the changed setting. The checks are EXPECT
  // because GoogleTest's fatal assertions cannot be used in a constructor, so a failed step is
  // recorded and the setup runs on.
  TransitionalBooks() {
    api.add_companies_with_groups({"acme", "beta"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    for (const std::string company : {"acme", "beta"}) {
      const auto r = send("POST", "/api/v1/coa-templates/apply?company_id=" + company,
                          {{"company_id", company}, {"template_id", "algemeen"}});
      EXPECT_EQ(r.status, 200) << r.body;
      // These accounts are added on top of the template. 30000 and 70000 are the ones the
      // inventory test names in its request.
      for (const auto& [id, description, type] :
           {std::tuple{"80090", "Koerswinst", "ProfitLoss"}, std::tuple{"40090", "Koersverlies", "ProfitLoss"},
            std::tuple{"30000", "Voorraad", "Balance"}, std::tuple{"70000", "Kostprijs verkopen", "ProfitLoss"}}) {
        const auto a = send("POST", "/api/v1/ledger?company_id=" + company,
                            {{"company_id", company}, {"id", id}, {"description", description}, {"account_type", type}});
        EXPECT_EQ(a.status, 200) << a.body;
      }
    }
    for (const int year : {2025, 2026}) make_year("acme", year);
    api.hold_years("acme", {2025, 2026});  // so they stand when the start month moves
    const auto r = send("POST", "/api/v1/settings?company_id=acme",
                        {{"company_id", "acme"}, {"key", "fiscal_year_start_month"}, {"value", "4"}});
    EXPECT_EQ(r.status, 200) << r.body;
    // The same call gives the two companies different years: acme's 2027 runs on to March 2028,
    // while beta, whose start month is untouched, gets twelve periods and serves as the control.
    make_year("acme", 2027);
    make_year("beta", 2027);
  }
  // A null body, the default, is sent as an empty string, and session_headers is told whether
  // there is a body. An empty JSON object is not null and would go out as "{}".
  HttpResult send(const std::string& method, const std::string& path, const Json& body = nullptr) {
    return api.client().request(method, path, body.is_null() ? "" : body.dump(),
                                api.session_headers(admin, !body.is_null()));
  }
  HttpResult get(const std::string& path) { return api.client().get(path, api.session_headers(admin)); }
  void make_year(const std::string& company, int year) {
    const auto r = send("POST", "/api/v1/periods?company_id=" + company + "&year=" + std::to_string(year));
    EXPECT_EQ(r.status, 200) << r.body;
  }
  // Gives the first column of the first row only. No row and an SQL NULL both come back as
  // "<null>", so a missing booking shows up as a readable mismatch in the comparison.
  std::string text(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getString() : "<null>";
  }
  // Looks up the transaction the answer names and renders where it landed, for example "2027/15
  // 2028-03-31". This checks the stored row instead of the server's own account of it. An answer
  // without a numeric transaction_id makes get throw.
  std::string booked(const std::string& company, const Json& answer) {
    return text("SELECT fiscal_year || '/' || period_number || ' ' || date FROM transactions WHERE company_id = '" +
                company + "' AND id = " + std::to_string(answer["transaction_id"].get<std::int64_t>()));
  }
};

// A JSON object without the key yields null, which fails the comparison; a body that is not JSON
// makes parse throw.
Json error_key(const HttpResult& r) { return Json::parse(r.body)["error_key"]; }

}  // namespace

TEST(TransitionalYearEntries, ARevaluationIsMadeInEveryPeriodOfTheYearAndRefusedBeyondIt) {
  TransitionalBooks w;
  {
    // The only rate the test adds. It is dated after the invoice and before every reference day
    // below, so each accepted period expects the same result: 1000.00 USD at 0.95 is 950.00 EUR,
    // against 900.00 booked, a gain of 50.00.
    const auto r = w.send("POST", "/api/v1/currency/rates",
                          {{"from_currency", "USD"}, {"to_currency", "EUR"}, {"rate", "0.95"}, {"date", "2027-02-01"}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // An invoice of 1000.00 USD booked at 900.00 EUR in January 2027, in both companies.
  for (const std::string company : {"acme", "beta"}) {
    core::Transaction t;
    t.company_id = company;
    t.journal_id = "MEMO";
    t.description = "Factuur";
    t.fiscal_year = 2027;
    // Period 1 comes before every period tried below, so the invoice is already in the books for
    // each of them.
    t.period_number = 1;
    t.date = core::Date::parse("2027-01-10");
    t.currency = "USD";
    // Only the debit on 13000 carries an invoice reference; the previews expect a count of 1.
    for (const auto& [nr, account, side, ref] : {std::tuple{1, "13000", core::DebitCredit::Debit, "F1"},
                                                 std::tuple{2, "80000", core::DebitCredit::Credit, ""}}) {
      core::TransactionLine line;
      line.line_nr = nr;
      line.account_id = account;
      line.effective_date = t.date;
      line.description = "regel";
      // The line amount is in the transaction's currency, USD; base_amount is its value in EUR.
      line.amount = core::Decimal::parse("1000.00");
      line.base_amount = core::Decimal::parse("900.00");
      line.debit_credit = side;
      // Tests the first character, so the empty reference of the credit line leaves invoice_ref as
      // it was constructed.
      if (*ref) line.invoice_ref = ref;
      t.lines.push_back(line);
    }
    storage::insert_transaction(w.api.pool(), t);
  }

  struct Case {
    std::string company;
    int period;
    std::string as_of;  // the default reference day; "" when refused
  };
  // Period n ends with the nth month counted from January 2027, so 13 ends on 2028-01-31. Each
  // company is tried at its last period and one past it: 15 and 16 for acme, 12 and 13 for beta.
  for (const auto& c : {Case{"acme", 12, "2027-12-31"}, Case{"acme", 13, "2028-01-31"}, Case{"acme", 15, "2028-03-31"},
                        Case{"acme", 16, ""}, Case{"beta", 12, "2027-12-31"}, Case{"beta", 13, ""}}) {
    SCOPED_TRACE(c.company + " " + std::to_string(c.period));
    const std::string query = "?company_id=" + c.company + "&year=2027&period=" + std::to_string(c.period);
    const auto preview = w.get("/api/v1/currency/revalue/preview" + query);
    if (c.as_of.empty()) {
      EXPECT_EQ(preview.status, 400) << preview.body;
      EXPECT_EQ(error_key(preview), "error.invalid_period") << preview.body;
      EXPECT_EQ(Json::parse(preview.body)["error_params"], (Json{{"period", std::to_string(c.period)}}));
      // Apply is called in this loop only for refused periods. The accepted ones are just
      // previewed, so no posted revaluation alters the 50.00 that the next case expects.
      const auto apply = w.send("POST", "/api/v1/currency/revalue/apply" + query);
      EXPECT_EQ(apply.status, 400) << apply.body;
      EXPECT_EQ(error_key(apply), "error.invalid_period") << apply.body;
      continue;
    }
    ASSERT_EQ(preview.status, 200) << preview.body;
    const Json p = Json::parse(preview.body);
    EXPECT_EQ(p["as_of"], c.as_of);
    EXPECT_EQ(p["count"], 1);
    EXPECT_EQ(p["total_delta"], "50.00");
  }
  // The last period's revaluation is booked in it, on its last day.
  const auto apply = w.send("POST", "/api/v1/currency/revalue/apply?company_id=acme&year=2027&period=15");
  ASSERT_EQ(apply.status, 200) << apply.body;
  const Json a = Json::parse(apply.body);
  EXPECT_EQ(a["status"], "posted");
  EXPECT_EQ(a["total_gain"], "50.00");
  EXPECT_EQ(w.booked("acme", a), "2027/15 2028-03-31");
  // The revaluation's own record must name the same period and day as the transaction it posted.
  EXPECT_EQ(w.text("SELECT fiscal_year || '/' || period_number || ' ' || as_of FROM fx_revaluations WHERE "
                   "company_id = 'acme'"),
            "2027/15 2028-03-31");
}

TEST(TransitionalYearEntries, AnInventoryCorrectionIsBookedInThePeriodsOfTheYearAndRefusedBeyondIt) {
  TransitionalBooks w;
  struct Case {
    std::string company;
    // When empty, period_number is left out of the request altogether, and the booking is expected
    // in the year's last period: 15 for acme, 12 for beta.
    std::optional<int> period;  // none: the year end
    std::string booked;         // "year/period date"; "" when refused
  };
  // The expected day differs by period. Periods 12 and 15 are booked on the last day of their
  // month, but 13 and 14 on the 28th, although January 2028 has 31 days and February 2028, in a
  // leap year, has 29.
  for (const auto& c : {Case{"acme", std::nullopt, "2027/15 2028-03-31"}, Case{"acme", 15, "2027/15 2028-03-31"},
                        Case{"acme", 14, "2027/14 2028-02-28"}, Case{"acme", 13, "2027/13 2028-01-28"},
                        Case{"acme", 12, "2027/12 2027-12-31"}, Case{"acme", 16, ""},
                        Case{"beta", std::nullopt, "2027/12 2027-12-31"}, Case{"beta", 13, ""}}) {
    SCOPED_TRACE(c.company + " " + (c.period ? std::to_string(*c.period) : "-"));
    Json body{{"company_id", c.company},
              {"fiscal_year", 2027},
              {"voorraad_account_id", "30000"},
              {"kostprijs_account_id", "70000"},
              {"mutation_amount", "100.00"}};
    if (c.period) body["period_number"] = *c.period;
    const auto r = w.send("POST", "/api/v1/annual-report/capital-mutations/book-voorraadmutation", body);
    if (c.booked.empty()) {
      EXPECT_EQ(r.status, 400) << r.body;
      // A refused case must name a period, because it is dereferenced here without a check. This
      // refusal is recognised by its message text, such as "16/2027", not by an error key.
      EXPECT_NE(r.body.find("Ongeldige periode/datum: " + std::to_string(*c.period) + "/2027"), std::string::npos)
          << r.body;
      continue;
    }
    ASSERT_EQ(r.status, 200) << r.body;
    const Json j = Json::parse(r.body);
    EXPECT_EQ(j["status"], "booked");
    EXPECT_EQ(w.booked(c.company, j), c.booked);
  }
  // All cases share one set of books, so the totals prove that refusals left nothing behind: acme
  // has five accepted cases out of six, beta one out of two. Adding an accepted case changes these
  // counts.
  EXPECT_EQ(w.text("SELECT count(*) FROM transactions WHERE company_id = 'acme'"), "5");
  EXPECT_EQ(w.text("SELECT count(*) FROM transactions WHERE company_id = 'beta'"), "1");
}

// The year to date of a budget alert runs through the month named, up to
// the year's last period: fifteen in the longer year, twelve in a calendar
// year, where a higher number counts as December.
TEST(TransitionalYearEntries, ABudgetAlertCountsTheYearToDateThroughTheYearsLastPeriod) {
  TransitionalBooks w;
  for (const std::string company : {"acme", "beta"}) {
    // The whole budget sits in month 1, so the budget to date is 100.00 whichever month is asked
    // for, and only the costs counted decide whether there is an alert.
    const auto b = w.send("POST", "/api/v1/budgets",
                          {{"company_id", company}, {"fiscal_year", 2027}, {"account_id", "40000"}, {"month", 1},
                           {"amount", "100.00"}});
    ASSERT_EQ(b.status, 200) << b.body;
  }
  // Costs of 150.00 in the last period of 2027: acme's fifteenth, beta's twelfth.
  for (const auto& [company, period, date] :
       {std::tuple{"acme", 15, "2028-03-10"}, std::tuple{"beta", 12, "2027-12-10"}}) {
    Json lines = Json::array();
    for (const auto& [nr, account, side] : {std::tuple{1, "40000", "Debit"}, std::tuple{2, "11000", "Credit"}}) {
      lines.push_back({{"line_nr", nr}, {"account_id", account}, {"effective_date", date},
                       {"description", "kosten"}, {"amount", "150.00"}, {"debit_credit", side}});
    }
    // The path starts as a std::string because company is a plain character pointer here, and two
    // of those cannot be joined with +.
    const auto r = w.send("POST", std::string("/api/v1/journals/book?force=true&company_id=") + company,
                          {{"company_id", company}, {"id", 0}, {"journal_id", "MEMO"}, {"description", "Kosten"},
                           {"period_number", period}, {"fiscal_year", 2027}, {"date", date}, {"lines", lines}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  struct Case {
    std::string company;
    int through_month;
    std::string actual;  // of account 40000 over budget; "" when not alerted
  };
  // For acme, 14 stops before the costs of period 15, so nothing exceeds 100.00; 15 includes them,
  // and 20 counts as 15. For beta the step lies between 11 and 12, and 15 counts as 12.
  for (const auto& c : {Case{"acme", 12, ""}, Case{"acme", 14, ""}, Case{"acme", 15, "150.00"},
                        Case{"acme", 20, "150.00"}, Case{"beta", 11, ""}, Case{"beta", 12, "150.00"},
                        Case{"beta", 15, "150.00"}}) {
    SCOPED_TRACE(c.company + " " + std::to_string(c.through_month));
    // Each case asks for a dry run and checks that the answer is a preview.
    const auto r = w.send("POST", "/api/v1/budgets/send-alerts",
                          {{"company_id", c.company}, {"year", 2027}, {"through_month", c.through_month},
                           {"dry_run", true}});
    ASSERT_EQ(r.status, 200) << r.body;
    const Json j = Json::parse(r.body);
    EXPECT_EQ(j["status"], "preview");
    if (c.actual.empty()) {
      EXPECT_EQ(j["count"], 0) << r.body;
      continue;
    }
    // Fatal on purpose: the lines below read the first item, and indexing past the end of a const
    // JSON array is undefined.
    ASSERT_EQ(j["count"], 1) << r.body;
    EXPECT_EQ(j["items"][0]["account_id"], "40000");
    EXPECT_EQ(j["items"][0]["budget"], "100.00");
    EXPECT_EQ(j["items"][0]["actual"], c.actual);
  }
}
