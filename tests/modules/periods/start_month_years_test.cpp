// A year that holds nothing (no booking, no closed period, no filed VAT
// return) follows the company's start month: a company made under the
// installation's start month gets its own once it sets one, and an audit
// file lays the year it brings as it states it. A year holding anything
// stands. Through the real server.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "support/api_harness.hpp"
#include "support/multipart_form.hpp"
#include "support/process.hpp"

#ifndef MORVINTA_PERIODS_FIXTURES
#error "MORVINTA_PERIODS_FIXTURES must name the folder of the periods fixtures"
#endif

namespace morvinta::periods_test {
namespace {

using Json = nlohmann::json;
using core::Date;
using harness::HttpResult;

struct YearsWorld {
  harness::ApiHarness api;
  std::string admin;

  YearsWorld() {
    api.add_companies_with_groups({});
    admin = api.add_user("admin", {{"default", "Admin"}});
  }
  HttpResult send(const std::string& method, const std::string& path, const Json& body = nullptr) {
    return api.client().request(method, path, body.is_null() ? "" : body.dump(),
                                api.session_headers(admin, !body.is_null()));
  }
  // A company made by the route, with the general chart.
  void company(const std::string& id) {
    const auto r = send("POST", "/api/v1/companies", {{"id", id}, {"name", "Bedrijf " + id}});
    ASSERT_EQ(r.status, 200) << r.body;
    const auto chart = send("POST", "/api/v1/coa-templates/apply?company_id=" + id,
                            {{"company_id", id}, {"template_id", "algemeen"}});
    ASSERT_EQ(chart.status, 200) << chart.body;
  }
  HttpResult start_month(const std::string& company, int month) {
    return send("POST", "/api/v1/settings?company_id=" + company,
                {{"company_id", company}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(month)}});
  }
  void make_year(const std::string& company, int year) {
    const auto r = send("POST", fmt::format("/api/v1/periods?company_id={}&year={}", company, year));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  HttpResult book(const std::string& company, int year, int period, const std::string& date,
                  const std::string& amount = "10.00") {
    const Json lines = Json::array(
        {{{"line_nr", 1}, {"account_id", "11000"}, {"effective_date", date}, {"description", "regel"},
          {"amount", amount}, {"debit_credit", "Debit"}},
         {{"line_nr", 2}, {"account_id", "80000"}, {"effective_date", date}, {"description", "regel"},
          {"amount", amount}, {"debit_credit", "Credit"}}});
    return send("POST", "/api/v1/journals/book?force=true&company_id=" + company,
                {{"company_id", company}, {"id", 0}, {"journal_id", "MEMO"}, {"description", "Boeking " + date},
                 {"period_number", period}, {"fiscal_year", year}, {"date", date}, {"lines", lines}});
  }
  std::string text(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getString() : "<none>";
  }
  // "count first..last" of a fiscal year's periods.
  std::string year_days(const std::string& company, int year) {
    return text(fmt::format("SELECT COUNT(*) || ' ' || MIN(start_date) || '..' || MAX(end_date) FROM fiscal_periods "
                            "WHERE company_id = '{}' AND fiscal_year = {}",
                            company, year));
  }
  // The year POST /companies made: the current one.
  int made_year(const std::string& company) {
    return std::stoi(text("SELECT MIN(fiscal_year) FROM fiscal_periods WHERE company_id = '" + company + "'"));
  }
  // No day of the company lies in two periods, and each period lies in one month.
  void expect_years_share_no_day(const std::string& company) {
    EXPECT_EQ(text("SELECT COUNT(*) FROM fiscal_periods a JOIN fiscal_periods b ON a.company_id = b.company_id AND "
                   "(a.fiscal_year, a.period_number) < (b.fiscal_year, b.period_number) AND a.start_date <= "
                   "b.end_date AND b.start_date <= a.end_date WHERE a.company_id = '" + company + "'"),
              "0");
  }
};

// Twelve months from `start` in fiscal year `year`: "12 first..last".
std::string twelve_from(int year, int start) {
  const Date first = *Date::from_ymd(year, static_cast<unsigned>(start), 1);
  return fmt::format("12 {}..{}", first.to_string(), first.add_months(12).add_days(-1).to_string());
}

// For each start month: the company made under the installation's
// January start, then set to its own. Empty, its year is laid anew and the
// years made beside it follow the same start month, in either order; one
// holding a booking, or a closed period, or a filed return keeps its
// calendar year and the years beside are laid around it.
TEST(StartMonthYears, ACompanysYearsThatHoldNothingFollowItsStartMonth) {
  for (int start = 1; start <= 12; ++start) {
    SCOPED_TRACE(start);
    YearsWorld w;
    for (const char* id : {"leeg", "geboekt", "gesloten", "aangegeven"}) w.company(id);
    const int y = w.made_year("leeg");
    ASSERT_EQ(w.year_days("leeg", y), twelve_from(y, 1));
    ASSERT_EQ(w.book("geboekt", y, 6, fmt::format("{}-06-10", y)).status, 200);
    ASSERT_EQ(w.send("POST", fmt::format("/api/v1/periods/close?company_id=gesloten&year={}&period=1", y)).status, 200);
    const auto filed = w.send("POST", "/api/v1/vat/return-status?company_id=aangegeven",
                              {{"company_id", "aangegeven"}, {"fiscal_year", y}, {"period_type", "quarter"},
                               {"period_number", 2}, {"reference", "aangifte"}});
    ASSERT_EQ(filed.status, 200) << filed.body;
    for (const char* id : {"leeg", "geboekt", "gesloten", "aangegeven"}) {
      const auto r = w.start_month(id, start);
      ASSERT_EQ(r.status, 200) << id << ": " << r.body;
    }
    // As the April company: the year after, the year before, then the year itself.
    for (const char* id : {"leeg", "geboekt", "gesloten", "aangegeven"}) {
      w.make_year(id, y + 1);
      w.make_year(id, y - 1);
      w.make_year(id, y);
      w.expect_years_share_no_day(id);
    }
    for (const int year : {y - 1, y, y + 1}) EXPECT_EQ(w.year_days("leeg", year), twelve_from(year, start)) << year;
    for (const char* id : {"geboekt", "gesloten", "aangegeven"}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(w.year_days(id, y), twelve_from(y, 1));
      if (start == 1) continue;
      // The years beside run up to it and on from it.
      EXPECT_EQ(w.year_days(id, y - 1), fmt::format("{} {}-{:02}-01..{}-12-31", 13 - start, y - 1, start, y - 1));
      EXPECT_EQ(w.text(fmt::format("SELECT MIN(start_date) FROM fiscal_periods WHERE company_id = '{}' AND "
                                   "fiscal_year = {}",
                                   id, y + 1)),
                fmt::format("{}-01-01", y + 1));
    }
    // A booking made after the change: its year stands at the next change.
    ASSERT_EQ(w.book("leeg", y, 2, twelve_from(y, start).substr(3, 10)).status, 200);
    ASSERT_EQ(w.start_month("leeg", start == 1 ? 7 : 1).status, 200);
    EXPECT_EQ(w.year_days("leeg", y), twelve_from(y, start));
    w.expect_years_share_no_day("leeg");
  }
}

// The refusal of the installation's start month names the company of the
// booking it names: two companies hold a booking 1, and only the second's
// would lose its period.
TEST(StartMonthYears, TheInstallationsStartMonthRefusalNamesTheBookingsCompany) {
  YearsWorld w;
  for (const char* id : {"een", "twee"}) w.company(id);
  const int y = w.made_year("een");
  ASSERT_EQ(w.book("een", y, 3, fmt::format("{}-03-10", y)).status, 200);
  // A late invoice named December of the year before, which years from
  // April would leave with nine periods.
  ASSERT_EQ(w.book("twee", y - 1, 12, fmt::format("{}-12-10", y - 1)).status, 200);
  ASSERT_EQ(w.book("twee", y, 3, fmt::format("{}-03-10", y)).status, 200);
  ASSERT_EQ(w.text("SELECT COUNT(*) FROM transactions WHERE id = 1"), "2");
  const std::string before = w.api.database();
  const auto r = w.start_month("default", 4);
  ASSERT_EQ(r.status, 400) << r.body;
  const auto j = Json::parse(r.body);
  EXPECT_EQ(j["error_params"]["company"], "twee");
  EXPECT_EQ(j["error_params"]["booking"], "1");
  EXPECT_EQ(j["error_params"]["reason"], "no_period");
  EXPECT_NE(j["error"].get<std::string>().find("booking 1 of company twee"), std::string::npos) << r.body;
  EXPECT_EQ(w.api.database(), before);
  // A company's own start month names no company.
  const auto own = w.start_month("twee", 4);
  ASSERT_EQ(own.status, 400) << own.body;
  EXPECT_FALSE(Json::parse(own.body)["error_params"].contains("company")) << own.body;
}

// A filed return refuses a change of the start month only where the change
// would change what it holds: a book-batch row dated 16 November, placed
// in 11 of a calendar year not made, its fourth quarter filed; years from
// April put it in period 8, the same month, at once.
TEST(StartMonthYears, AStartMonthThatKeepsWhatAFiledReturnHoldsIsTaken) {
  YearsWorld w;
  w.company("acme");
  const int y = w.made_year("acme") - 2;
  ASSERT_EQ(w.book("acme", y + 2, 3, fmt::format("{}-03-10", y + 2)).status, 200);  // the year made stands
  const auto batch = w.send("POST", "/api/v1/journals/book-batch?company_id=acme",
                            {{"company_id", "acme"},
                             {"items", Json::array({{{"date", fmt::format("{}-11-16", y)},
                                                     {"journal_id", "MEMO"},
                                                     {"description", "Rij"},
                                                     {"expense_account_id", "45100"},
                                                     {"counter_account_id", "11000"},
                                                     {"amount", "10.00"}}})}});
  ASSERT_EQ(batch.status, 200) << batch.body;
  const std::string row = fmt::format("SELECT fiscal_year || '/' || period_number || ' ' || date FROM transactions "
                                      "WHERE company_id = 'acme' AND date = '{}-11-16'",
                                      y);
  ASSERT_EQ(w.text(row), fmt::format("{}/11 {}-11-16", y, y));
  const auto filed = w.send("POST", "/api/v1/vat/return-status?company_id=acme",
                            {{"company_id", "acme"}, {"fiscal_year", y}, {"period_type", "quarter"},
                             {"period_number", 4}, {"reference", "aangifte"}});
  ASSERT_EQ(filed.status, 200) << filed.body;
  const auto changed = w.start_month("acme", 4);
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(w.text(row), fmt::format("{}/8 {}-11-16", y, y));
  w.make_year("acme", y);
  EXPECT_EQ(w.text(row), fmt::format("{}/8 {}-11-16", y, y));
  EXPECT_EQ(w.text(fmt::format("SELECT start_date FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = {} "
                               "AND period_number = 8",
                               y)),
            fmt::format("{}-11-01", y));
}

std::string fixture(const std::string& name) {
  return harness::read_file(std::string(MORVINTA_PERIODS_FIXTURES) + "/" + name);
}

// An audit file of a July-June company (FY2025 from 2025-07-01 to
// 2026-06-30, written by the build before) imported into a new company,
// whose calendar year the route made holds nothing: the file's year lies
// as the file states it, its sale named 2025/8 and dated 2026-02-10 stays
// there, and the year's trial balance is the file's.
TEST(StartMonthYears, AnAuditFileLaysTheYearItBringsAsItStatesIt) {
  YearsWorld w;
  w.company("nieuw");
  const int y = w.made_year("nieuw");
  auto headers = w.api.session_headers(w.admin);
  headers.emplace("Content-Type", harness::multipart_content_type());
  const auto imported = w.api.client().request(
      "POST", "/api/v1/xaf/import?company_id=nieuw",
      harness::multipart_body({{"file", fixture("july_june_2025.xaf"), std::string("zomer.xaf"), std::nullopt}}),
      headers);
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(w.year_days("nieuw", 2025), "12 2025-07-01..2026-06-30");
  for (int p = 1; p <= 12; ++p) {
    const Date first = Date::parse("2025-07-01").add_months(p - 1);
    EXPECT_EQ(w.text(fmt::format("SELECT start_date || '..' || end_date FROM fiscal_periods WHERE company_id = "
                                 "'nieuw' AND fiscal_year = 2025 AND period_number = {}",
                                 p)),
              first.to_string() + ".." + first.end_of_month().to_string());
  }
  EXPECT_EQ(w.text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE company_id = 'nieuw' AND date = "
                   "'2026-02-10'"),
            "2025/8");
  const auto trial = w.send("GET", "/api/v1/reports/trial-balance?company_id=nieuw&fiscal_year=2025");
  ASSERT_EQ(trial.status, 200) << trial.body;
  std::map<std::string, std::string> balances;
  const auto trial_lines = Json::parse(trial.body)["lines"];
  for (const auto& l : trial_lines) balances[l["account_id"].get<std::string>()] = l["balance"].get<std::string>();
  EXPECT_EQ(balances, (std::map<std::string, std::string>{{"11000", "100.00"}, {"13000", "605.00"}, {"80000", "-705.00"}}))
      << trial.body;
  // The year the route made lies beside it where they met, as a making lays it.
  if (y == 2026) {
    EXPECT_EQ(w.year_days("nieuw", 2026), "6 2026-07-01..2026-12-31");
  }
  w.expect_years_share_no_day("nieuw");
}

// A booking of the company named into the file's year, not yet made, is
// something the company holds in that year: the year is laid by the
// company's plan, as before the file, and the booking's period keeps its
// days (a late invoice named November stays in November's return).
TEST(StartMonthYears, AnAuditFileLeavesAYearTheCompanysBookingsNameToItsPlan) {
  YearsWorld w;
  w.company("acme");
  ASSERT_EQ(w.book("acme", 2025, 11, "2025-11-16").status, 200);
  ASSERT_EQ(w.year_days("acme", 2025), "<none>");
  auto headers = w.api.session_headers(w.admin);
  headers.emplace("Content-Type", harness::multipart_content_type());
  const auto imported = w.api.client().request(
      "POST", "/api/v1/xaf/import?company_id=acme",
      harness::multipart_body({{"file", fixture("july_june_2025.xaf"), std::string("zomer.xaf"), std::nullopt}}),
      headers);
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(w.year_days("acme", 2025), twelve_from(2025, 1));
  EXPECT_EQ(w.text("SELECT p.start_date FROM transactions t JOIN fiscal_periods p ON p.company_id = t.company_id AND "
                   "p.fiscal_year = t.fiscal_year AND p.period_number = t.period_number WHERE t.company_id = 'acme' "
                   "AND t.date = '2025-11-16'"),
            "2025-11-01");
  w.expect_years_share_no_day("acme");
}

// A year that holds nothing and that the years beside leave no day under a
// new start month lies in no day of another year: the audit file's
// July-June year, named by its last year 2011, was laid beside the
// calendar 2009 and 2010 (which it cut to January-June); years from July
// put 2009 in July 2009 to June 2010, so 2010 has no day left.
TEST(StartMonthYears, AYearTheYearsBesideLeaveNoDayTakesNoDayOfAnother) {
  YearsWorld w;
  w.company("acme");
  w.make_year("acme", 2009);
  w.make_year("acme", 2010);
  std::string file = fixture("july_june_2025.xaf");
  for (const auto& [from, to] : std::map<std::string, std::string>{
           {"<fiscalYear>2025<", "<fiscalYear>2011<"}, {"2025-", "2010-"}, {"2026-", "2011-"}}) {
    for (auto at = file.find(from); at != std::string::npos; at = file.find(from, at + to.size())) {
      file.replace(at, from.size(), to);
    }
  }
  auto headers = w.api.session_headers(w.admin);
  headers.emplace("Content-Type", harness::multipart_content_type());
  const auto imported = w.api.client().request(
      "POST", "/api/v1/xaf/import?company_id=acme",
      harness::multipart_body({{"file", file, std::string("zomer.xaf"), std::nullopt}}), headers);
  ASSERT_EQ(imported.status, 200) << imported.body;
  ASSERT_EQ(w.year_days("acme", 2011), "12 2010-07-01..2011-06-30");
  ASSERT_EQ(w.year_days("acme", 2010), "6 2010-01-01..2010-06-30");
  const auto r = w.start_month("acme", 7);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(w.year_days("acme", 2009), twelve_from(2009, 7));
  EXPECT_EQ(w.year_days("acme", 2010), "<none>");
  EXPECT_EQ(w.year_days("acme", 2011), "12 2010-07-01..2011-06-30");
  w.expect_years_share_no_day("acme");
}

}  // namespace
}  // namespace morvinta::periods_test
