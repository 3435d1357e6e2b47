// Readers across the turn of a fiscal year, worked by hand: the report
// builder's columns over days that span two fiscal years (through the
// preview, a saved report's run and the dashboard alike), and the cash
// forecast beside the debtors after a typed opening.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "year_shapes.hpp"

namespace morvinta::reports_test {
namespace {

using core::Date;

struct Sale {
  const char* date;
  const char* amount;
  // The fiscal year and period named where the booking is dated outside
  // its year; else the stored period that holds its date.
  int year = 0;
  int period = 0;
};

struct BuilderCase {
  const char* name;
  YearShape shape;
  std::vector<Sale> sales;  // on 80000 against 13000
  Json columns;
  const char* from;
  const char* to;
  std::vector<std::string> revenue;  // the cells of 80000, column by column
};

// The cells of a row of a builder result; "0.00" in each column where the
// row is not listed.
std::vector<std::string> row_cells(const Json& result, const std::string& code) {
  for (const auto& row : result["rows"]) {
    if (row["code"] == code) return row["cells"].get<std::vector<std::string>>();
  }
  return std::vector<std::string>(result["columns"].size(), "0.00");
}

TEST(TurnOfTheYear, BuilderColumnsHoldTheResultsDatedInThemAsTheProfitAndLossDoes) {
  const Json total{{"type", "total"}};
  const auto period = [](const char* granularity) { return Json{{"type", "period"}, {"granularity", granularity}}; };
  const BuilderCase cases[] = {
      {"a calendar company's total column over July to June", YearShape::Calendar,
       {{"2025-08-10", "100.00"}, {"2026-03-10", "30.00"}}, total, "2025-07-01", "2026-06-30", {"-130.00"}},
      {"a July-June company's calendar-year columns", YearShape::JulyJune,
       {{"2025-08-10", "100.00"}, {"2026-03-10", "30.00"}}, period("year"), "2025-01-01", "2026-12-31",
       {"-100.00", "-30.00"}},
      {"a February-January company's quarter", YearShape::FebruaryJanuary,
       {{"2026-01-10", "100.00"}, {"2026-03-10", "30.00"}}, period("quarter"), "2026-01-01", "2026-03-31",
       {"-130.00"}},
      {"the same quarter by month", YearShape::FebruaryJanuary, {{"2026-01-10", "100.00"}, {"2026-03-10", "30.00"}},
       period("month"), "2026-01-01", "2026-03-31", {"-100.00", "0.00", "-30.00"}},
      {"a July-June company's months across its turn", YearShape::JulyJune,
       {{"2026-06-20", "40.00"}, {"2026-07-05", "5.00"}}, period("month"), "2026-06-01", "2026-07-31",
       {"-40.00", "-5.00"}},
      // A result dated after its own year is that year's result: it counts
      // in no column of the next year, whose start carries it in equity.
      {"a line of 2025 dated in January 2026", YearShape::Calendar, {{"2026-01-05", "200.00", 2025, 12}}, total,
       "2026-01-01", "2026-01-31", {"0.00"}},
      {"the same line in 2025's columns", YearShape::Calendar, {{"2026-01-05", "200.00", 2025, 12}},
       period("month"), "2025-12-01", "2026-01-31", {"0.00", "0.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShapedBooks w(c.shape);
    for (const auto& sale : c.sales) {
      const std::vector<Line> lines{{"13000", sale.amount, D}, {"80000", sale.amount, C}};
      if (sale.year != 0) {
        w.book("acme", sale.year, static_cast<std::uint8_t>(sale.period), Date::parse(sale.date), lines);
      } else {
        w.book_on(Date::parse(sale.date), lines);
      }
    }
    const Json config{{"rows", {{"type", "account"}}},
                      {"columns", c.columns},
                      {"measure", "debit_minus_credit"},
                      {"filter", {{"date_range", {{"from", c.from}, {"to", c.to}}}}}};
    const std::string custom = "/api/v1/custom-reports";
    const auto preview =
        w.api.client().post_json(custom + "/preview?company_id=acme", {{"config", config}}, w.as(w.clerk));
    ASSERT_EQ(preview.status, 200) << preview.body;
    EXPECT_EQ(row_cells(Json::parse(preview.body), "80000"), c.revenue) << "preview";

    const auto created = w.api.client().post_json(
        custom + "/create?company_id=acme", {{"name", "Omzet"}, {"config", config}, {"pinned_dashboard", true}},
        w.as(w.clerk));
    ASSERT_EQ(created.status, 200) << created.body;
    const std::string id = Json::parse(created.body)["id"];
    const auto run = w.api.client().post_json(custom + "/run?company_id=acme", {{"id", id}}, w.as(w.clerk));
    ASSERT_EQ(run.status, 200) << run.body;
    EXPECT_EQ(row_cells(Json::parse(run.body), "80000"), c.revenue) << "saved report run";
    for (const std::string& path : {std::string("/dashboard?company_id=acme"), "/dashboard-data?company_id=acme&ids=" + id}) {
      const auto dash = w.api.client().get(custom + path, w.as(w.clerk));
      ASSERT_EQ(dash.status, 200) << dash.body;
      const Json items = Json::parse(dash.body)["items"];
      ASSERT_EQ(items.size(), 1u) << dash.body;
      EXPECT_EQ(row_cells(items[0]["result"], "80000"), c.revenue) << path;
    }
  }
}

// An invoice of 2025 restated in a typed 2026 opening under no invoice,
// under another or as it stands: the debtors, the ageing and the forecast
// show it once.
TEST(TurnOfTheYear, TheForecastReadsTheItemsTheDebtorsShow) {
  struct Case {
    const char* opening_invoice;
  };
  for (const auto& c : {Case{""}, Case{"OB-D"}, Case{"D"}}) {
    SCOPED_TRACE(std::string("opening invoice '") + c.opening_invoice + "'");
    ShapedBooks w(YearShape::Calendar);
    w.api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'CUST4', 'Klant 4')");
    w.book_on(Date::parse("2025-12-20"), {{"13000", "1000.00", D, "CUST4", "D"}, {"80000", "1000.00", C}});
    w.opening(2026, {{"13000", "1000.00", D, "CUST4", c.opening_invoice}, {"99997", "1000.00", C}});
    // The forecast reads the books' last year (2027 here, or today's when later).
    const int year = std::max(2027, core::local_date(core::now()).year());
    const Json debtors = w.report(fmt::format("/debtors?company_id=acme&fiscal_year={}", year));
    ASSERT_EQ(debtors["items"].size(), 1u) << debtors.dump();
    EXPECT_EQ(debtors["items"][0]["balance"], "1000.00");
    const Json ageing = w.report(fmt::format("/aging?company_id=acme&fiscal_year={}", year));
    EXPECT_EQ(text_decimal(ageing["totals"]["total"]), core::Decimal::parse("1000.00")) << ageing.dump();
    const Json forecast = w.report("/liquidity-forecast?company_id=acme&weeks=4");
    core::Decimal inflow;
    for (const auto& week : forecast["items"]) inflow += text_decimal(week["inflow"]);
    EXPECT_EQ(inflow, core::Decimal::parse("1000.00")) << forecast.dump();
  }
}

}  // namespace
}  // namespace morvinta::reports_test
