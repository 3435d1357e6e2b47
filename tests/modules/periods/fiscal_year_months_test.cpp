// A fiscal year of more or fewer months than twelve, after the start month
// changed: one period per month, so no period covers more than a calendar
// month, the days between two years belong to one of them, and the readers
// that list a year's periods show every month of it (the liquidity and
// monthly trends, the budget variance, the year-end checklist, a journal's
// empty months); such a year closes in its last period and reopens whole.
// A booking's date lies in its fiscal year (refused otherwise, with a
// warning for another period of the same year), and an audit file's
// bookings land in the period of the importing company that holds their
// date. Through the real server.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/dates.hpp"
#include "support/api_harness.hpp"
#include "support/multipart_form.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;
using core::Date;

namespace {

struct MonthsBooks {
  ApiHarness api;
  std::string admin;
  std::string journal = "MEMO";  // of the bookings book() makes

  MonthsBooks() {
    api.add_companies_with_groups({"acme", "beta"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    for (const char* company : {"acme", "beta"}) {
      const auto r = api.client().post_json("/api/v1/coa-templates/apply?company_id=" + std::string(company),
                                            {{"company_id", company}, {"template_id", "algemeen"}}, as());
      EXPECT_EQ(r.status, 200) << r.body;
    }
  }
  HeaderList as() { return api.session_headers(admin); }
  HttpResult get(const std::string& path) { return api.client().get(path, as()); }
  HttpResult send(const std::string& method, const std::string& path, const Json& body) {
    return api.client().request(method, path, body.dump(), api.session_headers(admin, true));
  }
  void start_month(const std::string& company, int month) {
    const auto r = send("POST", "/api/v1/settings?company_id=" + company,
                        {{"company_id", company}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(month)}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  void make_year(const std::string& company, int year) {
    const auto r = api.client().request("POST", "/api/v1/periods?company_id=" + company + "&year=" + std::to_string(year),
                                        "", as());
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // Calendar 2025 and 2026, then the start month changed.
  void transitional(const std::string& company, int month) {
    make_year(company, 2025);
    make_year(company, 2026);
    api.hold_years(company, {2025, 2026});  // so they stand when the start month moves
    start_month(company, month);
    make_year(company, 2027);
  }
  Json periods(const std::string& company, int year) {
    const auto r = get("/api/v1/periods?company_id=" + company + "&year=" + std::to_string(year));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  HttpResult book(const std::string& company, int year, int period, const std::string& date, const std::string& debit,
                  const std::string& credit, const std::string& amount, const std::string& path = "/api/v1/journals/book",
                  std::int64_t id = 0) {
    Json lines = Json::array();
    for (const auto& [nr, account, side] : {std::tuple{1, debit, "Debit"}, std::tuple{2, credit, "Credit"}}) {
      lines.push_back({{"line_nr", nr},
                       {"account_id", account},
                       {"effective_date", date},
                       {"description", "regel"},
                       {"amount", amount},
                       {"debit_credit", side}});
    }
    return send(path == "/api/v1/journals/book" ? "POST" : "PUT", path + "?force=true&company_id=" + company,
                {{"company_id", company},
                 {"id", id},
                 {"journal_id", journal},
                 {"description", "Boeking " + date},
                 {"period_number", period},
                 {"fiscal_year", year},
                 {"date", date},
                 {"lines", lines}});
  }
  std::string text(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getString() : "<null>";
  }
};

TEST(FiscalYearMonths, ATransitionalYearHasOnePeriodPerMonthAndCoversTheDaysBetween) {
  // Years 2025 and 2026 from `first_start` (2026 with a booking, so that it
  // stays), then the start month changed and 2027 made: it runs from the
  // day after 2026 up to the day before the new start month, longer or
  // shorter than twelve months.
  struct Case {
    int first_start;
    int start_month;
    std::size_t periods;
    std::string first_day, last_day;
  };
  for (const auto& c : {Case{1, 4, 15, "2027-01-01", "2028-03-31"}, Case{1, 7, 18, "2027-01-01", "2028-06-30"},
                        Case{1, 12, 23, "2027-01-01", "2028-11-30"}, Case{7, 1, 6, "2027-07-01", "2027-12-31"},
                        Case{7, 4, 9, "2027-07-01", "2028-03-31"}}) {
    SCOPED_TRACE(std::to_string(c.first_start) + " to " + std::to_string(c.start_month));
    MonthsBooks w;
    w.start_month("acme", c.first_start);
    w.make_year("acme", 2025);
    w.make_year("acme", 2026);
    const std::string in_2026 = c.first_start == 1 ? "2026-03-10" : "2026-09-10";
    ASSERT_EQ(w.book("acme", 2026, 3, in_2026, "11000", "80000", "10.00").status, 200);
    w.start_month("acme", c.start_month);
    w.make_year("acme", 2027);
    const Json year = w.periods("acme", 2027);
    ASSERT_EQ(year.size(), c.periods) << year.dump();
    Date expected_first = Date::parse(c.first_day);  // the day after 2026
    EXPECT_EQ(Date::parse(w.periods("acme", 2026).back()["end_date"].get<std::string>()).add_days(1), expected_first);
    for (std::size_t i = 0; i < year.size(); ++i) {
      const auto& p = year[i];
      const Date first = Date::parse(p["start_date"].get<std::string>());
      const Date last = Date::parse(p["end_date"].get<std::string>());
      EXPECT_EQ(p["period_number"], i + 1);
      EXPECT_EQ(p["description"], "Periode " + std::to_string(i + 1));
      EXPECT_EQ(first, expected_first) << p.dump();
      EXPECT_EQ(first, first.first_of_month()) << p.dump();  // one whole calendar month
      EXPECT_EQ(last, first.end_of_month()) << p.dump();
      expected_first = last.add_days(1);
    }
    EXPECT_EQ(year.back()["end_date"], c.last_day);
    // The next year follows on the day after, twelve months long.
    w.make_year("acme", 2028);
    const Json next = w.periods("acme", 2028);
    ASSERT_EQ(next.size(), 12u);
    EXPECT_EQ(Date::parse(next[0]["start_date"].get<std::string>()), expected_first);
  }
}

// A year of fifteen months closes in its last period, on its last day;
// the next year starts the day after; a reopen opens all fifteen.
TEST(FiscalYearMonths, AFifteenMonthYearClosesAndReopensWhole) {
  MonthsBooks w;
  w.transitional("acme", 4);
  ASSERT_EQ(w.book("acme", 2027, 14, "2028-02-10", "11000", "80000", "100.00").status, 200);
  const auto closed = w.send("POST", "/api/v1/yearend/2027/close?company_id=acme", Json::object());
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(w.text("SELECT period_number || ' ' || date FROM transactions WHERE company_id = 'acme' AND fiscal_year = "
                   "2027 AND description LIKE 'Year-end closing%'"),
            "15 2028-03-31");
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = 2027 AND "
                   "status = 'Closed'"),
            "15");
  const Json next = w.periods("acme", 2028);
  ASSERT_EQ(next.size(), 12u);
  EXPECT_EQ(next[0]["start_date"], "2028-04-01");
  EXPECT_EQ(w.text("SELECT MIN(date) FROM transactions WHERE company_id = 'acme' AND fiscal_year = 2028 AND "
                   "period_number = 0"),
            "2028-04-01");
  const auto reopened = w.send("POST", "/api/v1/yearend/2027/reopen?company_id=acme", Json::object());
  ASSERT_EQ(reopened.status, 200) << reopened.body;
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = 2027 AND "
                   "status = 'Open'"),
            "15");
}

// The readers that list a year's periods list all fifteen, each named by
// the month it holds, and the checklist asks for a return of every quarter.
TEST(FiscalYearMonths, TheReadersOfAYearsPeriodsShowEveryMonthOfIt) {
  MonthsBooks w;
  w.transitional("acme", 4);
  ASSERT_EQ(w.book("acme", 2027, 14, "2028-02-10", "11000", "80000", "100.00").status, 200);
  ASSERT_EQ(w.book("acme", 2027, 1, "2027-01-10", "40000", "11000", "30.00").status, 200);

  const Json liquidity = w.get("/api/v1/reports/liquidity-trend?company_id=acme&fiscal_year=2027").json();
  EXPECT_EQ(liquidity["labels"], (Json{"jan", "feb", "mrt", "apr", "mei", "jun", "jul", "aug", "sep", "okt", "nov",
                                        "dec", "jan", "feb", "mrt"}));
  ASSERT_EQ(liquidity["series"][0]["values"].size(), 15u);
  EXPECT_EQ(liquidity["series"][0]["values"][0], "-30.00");
  EXPECT_EQ(liquidity["series"][0]["values"][13], "70.00");
  EXPECT_EQ(liquidity["series"][0]["values"][14], "70.00");

  const Json trend = w.get("/api/v1/reports/monthly-trend?company_id=acme&fiscal_year=2027").json();
  EXPECT_EQ(trend["labels"].size(), 15u);
  ASSERT_EQ(trend["series"][0]["values"].size(), 15u);
  EXPECT_EQ(trend["series"][0]["values"][13], "100.00");
  EXPECT_EQ(trend["series"][1]["values"][0], "30.00");

  const auto variance = w.get("/api/v1/budgets/variance?company_id=acme&year=2027");
  ASSERT_EQ(variance.status, 200) << variance.body;
  const Json accounts = variance.json();
  bool seen = false;
  for (const auto& a : accounts["items"]) {
    if (a["account_id"] != "80000") continue;
    seen = true;
    ASSERT_EQ(a["months"].size(), 15u);
    EXPECT_EQ(a["months"][13]["month"], 14);
    EXPECT_EQ(a["months"][13]["actual"], "100.00");
    EXPECT_EQ(a["actual_total"], "100.00");
  }
  EXPECT_TRUE(seen) << variance.body;

  // A calendar year keeps its twelve.
  const Json calendar = w.get("/api/v1/reports/liquidity-trend?company_id=acme&fiscal_year=2026").json();
  EXPECT_EQ(calendar["labels"].size(), 12u);

  // Its returns are the five calendar quarters its days lie in, January
  // 2027 to March 2028; a "quarter 5" names no days and counts nowhere.
  const std::vector<std::pair<int, int>> quarters{{2027, 5}, {2027, 1}, {2027, 2}, {2027, 3}, {2027, 4}, {2028, 1}};
  for (std::size_t i = 0; i < quarters.size(); ++i) {
    const auto filed = w.send("POST", "/api/v1/vat/return-status?company_id=acme",
                              {{"company_id", "acme"}, {"fiscal_year", quarters[i].first}, {"period_type", "quarter"},
                               {"period_number", quarters[i].second}});
    ASSERT_EQ(filed.status, 200) << filed.body;
    const Json checklist = w.get("/api/v1/yearend/2027/checklist?company_id=acme").json();
    for (const auto& step : checklist["steps"]) {
      if (step["key"] != "vat_returns_filed") continue;
      EXPECT_EQ(step["auto_status"], i + 1 == quarters.size()) << i;
      EXPECT_EQ(step["auto_detail"]["quarters_filed"], i) << i;
    }
  }
}

// The missing bookings of a past year of fifteen months: every month of
// it that is over, the last three too.
TEST(FiscalYearMonths, AJournalsEmptyMonthsAreThoseOfEveryPeriodOfTheYear) {
  MonthsBooks w;
  w.make_year("acme", 2022);
  w.make_year("acme", 2023);
  w.api.hold_years("acme", {2022, 2023});  // so they stand when the start month moves
  w.start_month("acme", 4);
  w.make_year("acme", 2024);  // January 2024 to March 2025
  ASSERT_EQ(w.periods("acme", 2024).size(), 15u);
  w.journal = "BANK";
  ASSERT_EQ(w.book("acme", 2024, 1, "2024-01-10", "11000", "80000", "10.00").status, 200);
  ASSERT_EQ(w.book("acme", 2024, 14, "2025-02-10", "11000", "80000", "10.00").status, 200);
  const auto r = w.get("/api/v1/reports/missing-bookings?company_id=acme&fiscal_year=2024");
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<int> empty;
  const Json report = r.json();
  for (const auto& item : report["items"]) {
    if (item["journal_id"] == "BANK") empty.push_back(item["period_number"].get<int>());
  }
  EXPECT_EQ(empty, (std::vector<int>{15, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2})) << r.body;
}

// A booking is kept in the period it names whatever its date: a date in
// another period of the same year, of another year, or outside the days
// the named year has or would have once made is taken with a warning that
// names the date, the period named with its days and the period holding
// the date; before and after the year is made alike.
TEST(FiscalYearMonths, ABookingIsKeptInThePeriodItNamesWhateverItsDate) {
  MonthsBooks w;
  w.make_year("acme", 2026);
  w.make_year("acme", 2027);
  struct Case {
    int year, period;
    const char* date;
    const char* period_days;  // "first last" of the period named, or "" where its year has none of that number
    Json date_year, date_period;  // the period holding the date; null: none
  } cases[] = {
      // Late: dated after its year.
      {2026, 12, "2027-02-10", "2026-12-01 2026-12-31", 2027, 2},
      // Early: dated before its year.
      {2027, 1, "2026-12-31", "2027-01-01 2027-01-31", 2026, 12},
      // Another period of its own year.
      {2026, 12, "2026-11-05", "2026-12-01 2026-12-31", 2026, 11},
      // A year not yet made: its plan's days, the date in another year.
      {2028, 2, "2027-02-10", "2028-02-01 2028-02-29", 2027, 2},
      {2030, 3, "2031-05-01", "2030-03-01 2030-03-31", 2031, 5},
      // A period number its year does not have.
      {2026, 13, "2026-12-20", "", 2026, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "/" + std::to_string(c.period) + " " + c.date);
    const auto r = w.book("acme", c.year, c.period, c.date, "11000", "80000", "200.00");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::int64_t id = r.json()["id"];
    EXPECT_EQ(w.text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE company_id = 'acme' AND id = " +
                     std::to_string(id)),
              std::to_string(c.year) + "/" + std::to_string(c.period));  // kept as named
    const Json warnings = r.json()["warnings"];
    ASSERT_EQ(warnings.size(), 1u) << r.body;
    EXPECT_EQ(warnings[0]["check_name"], "booking_date");
    EXPECT_EQ(warnings[0]["message_key"], "warning.booking.date_in_other_period");
    const std::string days = c.period_days;
    EXPECT_EQ(warnings[0]["params"], (Json{{"date", c.date},
                                           {"fiscal_year", c.year},
                                           {"period_number", c.period},
                                           {"date_fiscal_year", c.date_year},
                                           {"date_period_number", c.date_period},
                                           {"period_start", days.empty() ? "" : days.substr(0, 10)},
                                           {"period_end", days.empty() ? "" : days.substr(11)}}));
  }
  const auto own = w.book("acme", 2026, 12, "2026-12-05", "11000", "80000", "201.00");
  ASSERT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(own.json()["warnings"], Json::array());

  // A change may move the date out of the year: kept as named, warned.
  const std::int64_t id = own.json()["id"];
  const auto moved = w.book("acme", 2026, 12, "2027-01-05", "11000", "80000", "201.00", "/api/v1/transactions/update", id);
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.json()["warnings"][0]["params"]["date_fiscal_year"], 2027) << moved.body;
  EXPECT_EQ(w.text("SELECT date || ' ' || fiscal_year || '/' || period_number FROM transactions WHERE company_id = "
                   "'acme' AND id = " + std::to_string(id)),
            "2027-01-05 2026/12");

  // Made afterwards, the year keeps what was named in it.
  w.make_year("acme", 2030);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND fiscal_year = 2030 AND "
                        "period_number = 3 AND date = '2031-05-01'"),
            1);
  const auto made = w.book("acme", 2030, 3, "2031-05-01", "11000", "80000", "5.00");
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.json()["warnings"][0]["params"]["period_start"], "2030-03-01") << made.body;
}

// An audit file imported into a company whose years differ from the file's:
// a calendar 2027 file into July-June years and into a transitional year,
// a July-June file into calendar years, into the same with only its first
// year made, and a calendar file into a company of July-June years with
// none made yet. Each booking lands in the period of the importing
// company that holds its date, the company's years of those dates made
// where it had none; none is left in a year its date lies outside.
TEST(FiscalYearMonths, AnImportedAuditFilesBookingsLandInThePeriodOfTheirDate) {
  struct Case {
    const char* name;
    int file_start_month;  // of the exporting company, whose year `file_year` the file holds
    int file_year;
    std::vector<std::string> dates;
    std::function<void(MonthsBooks&)> make;
    std::vector<std::string> expected;  // "date fiscal_year period" per booking
  };
  const std::vector<std::string> calendar_dates{"2027-02-01", "2027-06-01", "2027-08-01"};
  const std::vector<std::string> july_june_dates{"2026-08-01", "2027-02-01", "2027-06-30"};
  // Years of the company that hold nothing give way to the file's year, as
  // the file states it; a year holding a booking stands, and the file's
  // bookings go into the periods holding their dates.
  const std::vector<Case> cases{
      {"calendar file, July to June, the years empty",
       1, 2027, calendar_dates,
       [](MonthsBooks& w) {
         w.start_month("acme", 7);
         w.make_year("acme", 2026);
         w.make_year("acme", 2027);
       },
       {"2027-02-01 2027 2", "2027-06-01 2027 6", "2027-08-01 2027 8"}},
      {"calendar file, July to June, 2026 holding a booking",
       1, 2027, calendar_dates,
       [](MonthsBooks& w) {
         w.start_month("acme", 7);
         w.make_year("acme", 2026);
         w.make_year("acme", 2027);
         ASSERT_EQ(w.book("acme", 2026, 1, "2026-07-10", "11000", "80000", "1.00").status, 200);
       },
       {"2026-07-10 2026 1", "2027-02-01 2026 8", "2027-06-01 2026 12", "2027-08-01 2027 2"}},
      {"calendar file, transitional from April",
       1, 2027, calendar_dates,
       [](MonthsBooks& w) { w.transitional("acme", 4); },
       {"2027-02-01 2027 2", "2027-06-01 2027 6", "2027-08-01 2027 8"}},
      {"calendar file, July to June, no year made",
       1, 2027, calendar_dates,
       [](MonthsBooks& w) { w.start_month("acme", 7); },
       {"2027-02-01 2027 2", "2027-06-01 2027 6", "2027-08-01 2027 8"}},
      {"July to June file, calendar years, empty",
       7, 2026, july_june_dates,
       [](MonthsBooks& w) {
         w.make_year("acme", 2026);
         w.make_year("acme", 2027);
       },
       {"2026-08-01 2026 2", "2027-02-01 2026 8", "2027-06-30 2026 12"}},
      {"July to June file, calendar, only the first year made, empty",
       7, 2026, july_june_dates,
       [](MonthsBooks& w) { w.make_year("acme", 2026); },
       {"2026-08-01 2026 2", "2027-02-01 2026 8", "2027-06-30 2026 12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonthsBooks w;
    w.start_month("beta", c.file_start_month);
    w.make_year("beta", c.file_year);
    for (const auto& date : c.dates) {
      const int month = std::stoi(date.substr(5, 2));
      const int period = (month + 12 - c.file_start_month) % 12 + 1;
      ASSERT_EQ(w.book("beta", c.file_year, period, date, "11000", "80000", "10.00").status, 200) << date;
    }
    c.make(w);
    const auto file = w.get("/api/v1/xaf/export?company_id=beta&year=" + std::to_string(c.file_year));
    ASSERT_EQ(file.status, 200) << file.body;
    auto headers = w.as();
    headers.emplace("Content-Type", harness::multipart_content_type());
    const auto imported = w.api.client().request(
        "POST", "/api/v1/xaf/import?company_id=acme",
        harness::multipart_body({{"file", file.body, std::string("beta.xaf"), std::nullopt}}), headers);
    ASSERT_EQ(imported.status, 200) << imported.body;

    std::vector<std::string> landed;
    auto lease = w.api.pool().acquire();
    SQLite::Statement q(lease.db(),
                        "SELECT date, fiscal_year, period_number FROM transactions WHERE company_id = 'acme' "
                        "AND period_number > 0 ORDER BY date");
    while (q.executeStep()) {
      landed.push_back(q.getColumn(0).getString() + " " + q.getColumn(1).getString() + " " +
                       q.getColumn(2).getString());
    }
    EXPECT_EQ(landed, c.expected);
    // Every booking's date lies in the stored period it is booked in.
    SQLite::Statement outside(lease.db(),
                              "SELECT COUNT(*) FROM transactions t WHERE t.company_id = 'acme' AND t.period_number > 0 "
                              "AND NOT EXISTS (SELECT 1 FROM fiscal_periods p WHERE p.company_id = t.company_id AND "
                              "p.fiscal_year = t.fiscal_year AND p.period_number = t.period_number AND "
                              "t.date BETWEEN p.start_date AND p.end_date)");
    ASSERT_TRUE(outside.executeStep());
    EXPECT_EQ(outside.getColumn(0).getInt(), 0);
  }
}

}  // namespace
