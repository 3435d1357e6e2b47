// The report builder's figures through a real server: a movement measure
// (a side's total, a count of lines) counts the range's own lines and no
// opening, so closing a year changes no movement of the next; a line
// dated after its fiscal year counts once, in the year whose result holds
// it, one dated before its year where it is dated, as the profit and loss
// of those days counts it (whatever its date is stored as, where SQLite's
// comparisons put it), and the balance rows of a range equal the trial
// balance of its last day.
#include <gtest/gtest.h>

#include <map>

#include "reports_world.hpp"

namespace morvinta::reports_test {
namespace {

using core::Date;

Date day(const char* text) { return *Date::try_parse_strict(text); }

struct Builder : ReportsWorld {
  Builder() {
    for (const char* year : {"2025", "2026"}) {
      const auto r = api.client().request("POST", std::string("/api/v1/periods?company_id=acme&year=") + year, "",
                                          as(clerk));
      EXPECT_EQ(r.status, 200) << r.body;
    }
  }
  // Cells per row code of a preview.
  std::map<std::string, Json> rows(const char* from, const char* to, const char* measure, const Json& columns,
                                   const Json& accounts = nullptr) {
    Json config{{"rows", {{"type", "account"}}},
                {"columns", columns},
                {"measure", measure},
                {"filter", {{"date_range", {{"from", from}, {"to", to}}}}}};
    if (!accounts.is_null()) config["filter"]["account_ids"] = accounts;
    const auto r = api.client().post_json("/api/v1/custom-reports/preview?company_id=acme", {{"config", config}},
                                          as(clerk));
    EXPECT_EQ(r.status, 200) << r.body;
    const Json result = Json::parse(r.body);
    std::map<std::string, Json> out;
    for (const auto& row : result["rows"]) out[row["code"]] = row["cells"];
    out["totals"] = result["totals"];
    return out;
  }
  void close(const char* year) {
    const auto r = api.client().request("POST", std::string("/api/v1/yearend/") + year + "/close?company_id=acme", "",
                                        as(clerk));
    ASSERT_EQ(r.status, 200) << r.body;
  }
};

TEST(BuilderMovements, CountTheRangesOwnLinesWhetherTheYearBeforeIsClosedOrNot) {
  Builder w;
  w.book("acme", 2025, 11, day("2025-11-10"), {{"11000", "1000.00", D}, {"80000", "1000.00", C}});
  w.book("acme", 2025, 12, day("2025-12-10"), {{"11000", "200.00", D}, {"80000", "200.00", C}});
  w.book("acme", 2025, 12, day("2025-12-20"), {{"11000", "50.00", C}, {"40000", "50.00", D}});
  w.book("acme", 2026, 1, day("2026-01-10"), {{"11000", "30.00", D}, {"80000", "30.00", C}});
  w.book("acme", 2026, 1, day("2026-01-15"), {{"11000", "7.00", C}, {"40000", "7.00", D}});
  const Json total{{"type", "total"}};
  const Json months{{"type", "period"}, {"granularity", "month"}};
  struct Case {
    const char* measure;
    Json columns;
    Json cells;
  };
  const std::vector<Case> cases = {
      {"debit_total", total, {"230.00"}},
      {"credit_total", total, {"57.00"}},
      {"line_count", total, {"4.00"}},
      {"debit_total", months, {"200.00", "30.00"}},
      {"credit_total", months, {"50.00", "7.00"}},
      {"line_count", months, {"2.00", "2.00"}},
  };
  for (const bool closed : {false, true}) {
    if (closed) w.close("2025");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.measure) + " " + c.columns.dump() + (closed ? " closed" : " open"));
      EXPECT_EQ(w.rows("2025-12-01", "2026-01-31", c.measure, c.columns, Json{"11000"})["11000"], c.cells);
    }
  }
}

TEST(BuilderLateLines, ALineDatedAfterItsYearCountsOnceInTheYearWhoseResultHoldsIt) {
  Builder w;
  w.book("acme", 2025, 12, day("2026-01-05"),
         {{"13000", "242.00", D}, {"80000", "200.00", C}, {"15010", "42.00", C}});
  w.book("acme", 2026, 1, day("2026-01-20"), {{"11000", "10.00", D}, {"80000", "10.00", C}});
  const Json total{{"type", "total"}};
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    if (closed) w.close("2025");
    auto january = w.rows("2026-01-01", "2026-01-31", "debit_minus_credit", total);
    EXPECT_EQ(january["totals"], Json{"0.00"});
    EXPECT_EQ(january["80000"], Json{"-10.00"});
    EXPECT_EQ(january["99997"], Json{"-200.00"});
    EXPECT_EQ(january["13000"], Json{"242.00"});
    EXPECT_EQ(january["15010"], Json{"-42.00"});
    // The balance rows are the trial balance of the range's last day.
    const Json tb = w.report("/trial-balance?company_id=acme&fiscal_year=2026&date=2026-01-31");
    for (const auto& line : tb["lines"]) {
      const std::string account = line["account_id"];
      if (line["account_type"] != "Balance") continue;
      ASSERT_TRUE(january.contains(account)) << account;
      EXPECT_EQ(core::Decimal::parse(january[account][0].get<std::string>()),
                core::Decimal::parse(line["balance"].get<std::string>()))
          << account;
    }
    // December holds none of it: the line is dated after the day.
    auto december = w.rows("2025-12-01", "2025-12-31", "debit_minus_credit", total);
    EXPECT_EQ(december["totals"], Json{"0"});
  }
}

// A result line dated before its fiscal year (a booking named into a year
// whose start month changed after it was booked, or one an earlier build or
// file stored so) counts in the column of its date, as the profit and loss
// of those days counts it; the balance rows stay the trial balance of each
// column's last day, which holds its balance lines from its own year's
// first day.
TEST(BuilderLateLines, ALineDatedBeforeItsYearCountsWhereItIsDatedAsTheProfitAndLossDoes) {
  Builder w;
  w.book("acme", 2026, 1, day("2025-12-20"),
         {{"13000", "121.00", D}, {"80000", "100.00", C}, {"15010", "21.00", C}});
  w.book("acme", 2026, 1, day("2026-01-20"), {{"11000", "10.00", D}, {"80000", "10.00", C}});
  w.book("acme", 2026, 2, day("2026-02-10"), {{"11000", "5.00", D}, {"80000", "5.00", C}});
  const Json months{{"type", "period"}, {"granularity", "month"}};
  const Json quarters{{"type", "period"}, {"granularity", "quarter"}};
  struct Month {
    const char* first;
    const char* last;
    int year;
  };
  const Month asked[] = {{"2025-12-01", "2025-12-31", 2025},
                         {"2026-01-01", "2026-01-31", 2026},
                         {"2026-02-01", "2026-02-28", 2026},
                         {"2026-03-01", "2026-03-31", 2026}};
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    if (closed) w.close("2025");
    auto by_month = w.rows("2025-12-01", "2026-03-31", "debit_minus_credit", months);
    EXPECT_EQ(by_month["80000"], (Json{"-100.00", "-10.00", "-5.00", "0.00"}));
    EXPECT_EQ(w.rows("2026-01-01", "2026-03-31", "debit_minus_credit", quarters)["80000"], Json{"-15.00"});
    EXPECT_EQ(w.rows("2025-10-01", "2025-12-31", "debit_minus_credit", quarters)["80000"], Json{"-100.00"});
    for (std::size_t m = 0; m < std::size(asked); ++m) {
      SCOPED_TRACE(asked[m].first);
      // The result rows are the profit and loss of the month's days.
      const Json pl = w.report(std::string("/profit-loss?company_id=acme&from=") + asked[m].first + "&to=" +
                               asked[m].last);
      core::Decimal revenue;
      for (const auto& line : pl["revenue"]) {
        if (line["account_id"] == "80000") revenue = core::Decimal::parse(line["amount"].get<std::string>());
      }
      EXPECT_EQ(core::Decimal::parse(by_month["80000"][m].get<std::string>()), -revenue);
      // The balance rows are the trial balance of its last day.
      const Json tb = w.report("/trial-balance?company_id=acme&fiscal_year=" + std::to_string(asked[m].year) +
                               "&date=" + asked[m].last);
      for (const auto& line : tb["lines"]) {
        const std::string account = line["account_id"];
        if (line["account_type"] != "Balance") continue;
        ASSERT_TRUE(by_month.contains(account)) << account;
        EXPECT_EQ(core::Decimal::parse(by_month[account][m].get<std::string>()),
                  core::Decimal::parse(line["balance"].get<std::string>()))
            << account;
      }
    }
  }
}

// A booking named into a year whose start month moves after it was booked:
// named 2028/4 in years from February (May 2028), the years then laid from
// October, so that it names January 2029 in a year from October 2028 and
// is dated in the year before. Every reader of a span places it in May
// 2028, where it is dated: the report builder's months and quarters as the
// profit and loss of each month's days. Through the routes.
TEST(BuilderLateLines, ABookingNamedIntoAYearItIsDatedBeforeCountsInTheMonthOfItsDate) {
  ReportsWorld w;
  const auto send = [&](const std::string& path, const Json& body) {
    const auto r = w.api.client().post_json(path, body, w.as(w.admin));
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r;
  };
  const auto start_month = [&](int month) {
    send("/api/v1/settings?company_id=acme",
         {{"company_id", "acme"}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(month)}});
  };
  start_month(2);
  const Json lines = Json::array(
      {{{"line_nr", 1}, {"account_id", "13000"}, {"effective_date", "2028-05-14"}, {"description", "verkoop"},
        {"amount", "100.00"}, {"debit_credit", "Debit"}},
       {{"line_nr", 2}, {"account_id", "80000"}, {"effective_date", "2028-05-14"}, {"description", "verkoop"},
        {"amount", "100.00"}, {"debit_credit", "Credit"}}});
  send("/api/v1/journals/book?force=true&company_id=acme",
       {{"company_id", "acme"}, {"id", 0}, {"journal_id", "MEMO"}, {"description", "Verkoop mei"},
        {"period_number", 4}, {"fiscal_year", 2028}, {"date", "2028-05-14"}, {"lines", lines}});
  start_month(10);
  for (const char* year : {"2027", "2028"}) send(std::string("/api/v1/periods?company_id=acme&year=") + year, nullptr);
  ASSERT_EQ(w.report("/profit-loss?company_id=acme&fiscal_year=2028")["from_date"], "2028-10-01");

  const auto preview = [&](const char* granularity) {
    const Json config{{"rows", {{"type", "account"}}},
                      {"columns", {{"type", "period"}, {"granularity", granularity}}},
                      {"measure", "debit_minus_credit"},
                      {"filter", {{"date_range", {{"from", "2028-01-01"}, {"to", "2029-06-30"}}}}}};
    const auto r = send("/api/v1/custom-reports/preview?company_id=acme", {{"config", config}});
    const Json result = Json::parse(r.body);
    for (const auto& row : result["rows"]) {
      if (row["code"] == "80000") return row["cells"];
    }
    return Json::array();
  };
  const Json months = preview("month");
  ASSERT_EQ(months.size(), 18u);
  for (int m = 0; m < 18; ++m) {
    const Date first = *Date::from_ymd(2028 + m / 12, static_cast<unsigned>(m % 12 + 1), 1);
    const Date last = first.add_months(1).add_days(-1);
    const Json pl =
        w.report("/profit-loss?company_id=acme&from=" + first.to_string() + "&to=" + last.to_string());
    const std::string in_pl = pl["revenue"].empty() ? "0.00" : "-" + pl["revenue"][0]["amount"].get<std::string>();
    EXPECT_EQ(months[m], in_pl) << first.to_string();
    EXPECT_EQ(months[m], m == 4 ? "-100.00" : "0.00") << first.to_string();
  }
  EXPECT_EQ(preview("quarter"), (Json{"0.00", "-100.00", "0.00", "0.00", "0.00", "0.00"}));
}

// A booking dated outside its own year is placed where SQLite's comparisons
// place its lines, whatever its date is stored as: a date stored as a
// number lies before every day, so its result lines count in no column of
// a range (as in no profit and loss of days) and its balance lines towards
// every day of its year; one stored as a blob lies after every day and
// counts nowhere.
TEST(BuilderLateLines, ALineDatedOtherThanByTextCountsWhereSqlitesComparisonsPutIt) {
  Builder w;
  const auto number = w.book("acme", 2026, 1, day("2026-01-01"),
                             {{"13000", "121.00", D}, {"80000", "100.00", C}, {"15010", "21.00", C}});
  const auto blob = w.book("acme", 2026, 2, day("2026-02-01"), {{"13000", "7.00", D}, {"80000", "7.00", C}});
  w.book("acme", 2026, 1, day("2026-01-20"), {{"11000", "10.00", D}, {"80000", "10.00", C}});
  w.api.exec("UPDATE transactions SET date = 20251220 WHERE company_id = 'acme' AND id = " + std::to_string(number));
  w.api.exec("UPDATE transactions SET date = X'323032362D30322D3031' WHERE company_id = 'acme' AND id = " +
             std::to_string(blob));
  const Json months{{"type", "period"}, {"granularity", "month"}};
  const Json quarters{{"type", "period"}, {"granularity", "quarter"}};
  auto by_month = w.rows("2026-01-01", "2026-03-31", "debit_minus_credit", months);
  EXPECT_EQ(by_month["80000"], (Json{"-10.00", "0.00", "0.00"}));
  EXPECT_EQ(by_month["13000"], (Json{"121.00", "121.00", "121.00"}));
  EXPECT_EQ(by_month["15010"], (Json{"-21.00", "-21.00", "-21.00"}));
  EXPECT_EQ(by_month["11000"], (Json{"10.00", "10.00", "10.00"}));
  EXPECT_EQ(w.rows("2026-01-01", "2026-03-31", "debit_minus_credit", quarters)["80000"], Json{"-10.00"});
  const Json pl = w.report("/profit-loss?company_id=acme&from=2026-01-01&to=2026-03-31");
  ASSERT_EQ(pl["revenue"].size(), 1u) << pl.dump();
  EXPECT_EQ(pl["revenue"][0]["amount"], "10.00");
  // The year before holds none of it.
  auto december = w.rows("2025-12-01", "2025-12-31", "debit_minus_credit", months);
  EXPECT_FALSE(december.contains("80000"));
  EXPECT_EQ(december["totals"], Json{"0"});
}

}  // namespace
}  // namespace morvinta::reports_test
