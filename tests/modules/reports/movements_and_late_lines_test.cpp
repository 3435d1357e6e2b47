// The report builder's figures through a real server: a movement measure
// (a side's total, a count of lines) counts the range's own lines and no
// opening, so closing a year changes no movement of the next; a line
// dated after its fiscal year counts once, in the year whose result holds
// it, one dated before its year as of the year's first day (whatever its
// date is stored as, where SQLite's comparisons put it), and the balance
// rows of a range equal the trial balance of its last day and sum to zero.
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

// A result line dated before its fiscal year (as earlier builds and files
// could store it) is in that year's result from its first day, as the
// trial balance holds it: it counts in the year's first column, by month
// and by quarter, and in no column of the year before.
TEST(BuilderLateLines, ALineDatedBeforeItsYearCountsInItsYearsFirstColumn) {
  Builder w;
  w.book("acme", 2026, 1, day("2025-12-20"),
         {{"13000", "121.00", D}, {"80000", "100.00", C}, {"15010", "21.00", C}});
  w.book("acme", 2026, 1, day("2026-01-20"), {{"11000", "10.00", D}, {"80000", "10.00", C}});
  w.book("acme", 2026, 2, day("2026-02-10"), {{"11000", "5.00", D}, {"80000", "5.00", C}});
  const Json months{{"type", "period"}, {"granularity", "month"}};
  const Json quarters{{"type", "period"}, {"granularity", "quarter"}};
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    if (closed) w.close("2025");
    auto by_month = w.rows("2026-01-01", "2026-03-31", "debit_minus_credit", months);
    EXPECT_EQ(by_month["80000"], (Json{"-110.00", "-5.00", "0.00"}));
    EXPECT_EQ(by_month["totals"][0], "0.00");
    EXPECT_EQ(w.rows("2026-01-01", "2026-03-31", "debit_minus_credit", quarters)["80000"], Json{"-115.00"});
    // January's rows are the trial balance of its last day.
    const Json tb = w.report("/trial-balance?company_id=acme&fiscal_year=2026&date=2026-01-31");
    for (const auto& line : tb["lines"]) {
      const std::string account = line["account_id"];
      if (core::Decimal::parse(line["balance"].get<std::string>()).is_zero()) continue;
      ASSERT_TRUE(by_month.contains(account)) << account;
      EXPECT_EQ(core::Decimal::parse(by_month[account][0].get<std::string>()),
                core::Decimal::parse(line["balance"].get<std::string>()))
          << account;
    }
    // 2025 holds none of it.
    auto december = w.rows("2025-12-01", "2025-12-31", "debit_minus_credit", months);
    EXPECT_EQ(december["80000"], Json{"0.00"});
    EXPECT_EQ(december["totals"], Json{"0.00"});
  }
}

// A booking dated outside its own year is placed where SQLite's comparisons
// place its lines, whatever its date is stored as: a date stored as a
// number lies before every day, so its result lines count as of its year's
// first day and its balance lines towards every day of the year; one
// stored as a blob lies after every day and counts nowhere.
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
  EXPECT_EQ(by_month["80000"], (Json{"-110.00", "0.00", "0.00"}));
  EXPECT_EQ(by_month["13000"], (Json{"121.00", "121.00", "121.00"}));
  EXPECT_EQ(by_month["15010"], (Json{"-21.00", "-21.00", "-21.00"}));
  EXPECT_EQ(by_month["11000"], (Json{"10.00", "10.00", "10.00"}));
  EXPECT_EQ(w.rows("2026-01-01", "2026-03-31", "debit_minus_credit", quarters)["80000"], Json{"-110.00"});
  // The year before holds none of it.
  auto december = w.rows("2025-12-01", "2025-12-31", "debit_minus_credit", months);
  EXPECT_FALSE(december.contains("80000"));
  EXPECT_EQ(december["totals"], Json{"0"});
}

}  // namespace
}  // namespace morvinta::reports_test
