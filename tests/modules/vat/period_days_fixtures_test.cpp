// Worked books of years that are not the calendar's, each read by the route
// that names a period or a quarter: a revaluation is dated at its stored
// period's last day; a quarter is the calendar days it names, and a day no
// period holds counts in no listing, no unfiled return and no checklist; a
// year not yet made counts by the days that making it would give, as its
// bookings were placed; the margin period totals list every period of the
// year.
#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "modules/checks/insights.hpp"
#include "vat_world.hpp"

using namespace morvinta;
using namespace morvinta::vat_test;

namespace {

struct DayFixtureYears {
  std::vector<int> calendar_years;  // made with start month 1 first
  int start_month;
  std::vector<int> years;  // made with the start month after them
};

struct Books {
  VatWorld w;
  explicit Books(const DayFixtureYears& y) {
    for (const int year : y.calendar_years) make_year(year);
    w.api.hold_years("acme", y.calendar_years);  // so they stand when the start month moves
    const auto r =
        w.post("/api/v1/settings?company_id=acme",
               {{"company_id", "acme"}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(y.start_month)}},
               w.admin);
    EXPECT_EQ(r.status, 200) << r.body;
    for (const int year : y.years) make_year(year);
  }
  void make_year(int year) {
    const auto r = w.post("/api/v1/periods?company_id=acme&year=" + std::to_string(year), Json::object(), w.admin);
    EXPECT_EQ(r.status, 200) << r.body;
  }
  Json get(const std::string& path) {
    const auto r = w.get(path, w.admin);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r.json();
  }
  void file_quarter(int year, int quarter) {
    const auto r =
        w.post("/api/v1/vat/return-status?company_id=acme",
               {{"company_id", "acme"}, {"fiscal_year", year}, {"period_type", "quarter"}, {"period_number", quarter}},
               w.admin);
    EXPECT_EQ(r.status, 200) << r.body;
  }
  Json unfiled(const char* today) {
    const Json list = Json::parse(checks::list_action_items(w.api.pool(), "acme", core::Date::parse(today)).dump());
    for (const auto& item : list["items"]) {
      if (item["type"] == "vat_not_filed") return item["title_params"];
    }
    return nullptr;
  }
};

const DayFixtureYears kCalendar{{}, 1, {2026}};
const DayFixtureYears kJulyToJune{{}, 7, {2026, 2027}};
const DayFixtureYears kFebruaryToJanuary{{}, 2, {2026}};
const DayFixtureYears kFifteenMonths{{2026}, 4, {2027}};  // 2027: January 2027 to March 2028

TEST(PeriodDays, ARevaluationIsDatedAtItsStoredPeriodsLastDay) {
  struct Row {
    const char* name;
    const DayFixtureYears& years;
    int year, period;
    const char* as_of;
  };
  const std::vector<Row> rows{
      {"July to June, period 1 is July", kJulyToJune, 2026, 1, "2026-07-31"},
      {"July to June, period 7 is January", kJulyToJune, 2026, 7, "2027-01-31"},
      {"July to June, period 12 is June", kJulyToJune, 2026, 12, "2027-06-30"},
      {"February to January, period 12 is January", kFebruaryToJanuary, 2026, 12, "2027-01-31"},
      {"calendar, February", kCalendar, 2026, 2, "2026-02-28"},
      {"fifteen months, period 3 is March", kFifteenMonths, 2027, 3, "2027-03-31"},
      {"fifteen months, period 14 is February 2028", kFifteenMonths, 2027, 14, "2028-02-29"},
      {"a year without stored periods: its calendar month", kCalendar, 2030, 2, "2030-02-28"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Books b(row.years);
    const Json preview = b.get("/api/v1/currency/revalue/preview?company_id=acme&year=" + std::to_string(row.year) +
                               "&period=" + std::to_string(row.period));
    EXPECT_EQ(preview["as_of"], row.as_of);
  }
}

// A July-June company whose books begin on 2026-07-01: supplies abroad of
// 60.00 in July and 150.00 in October 2026.
TEST(PeriodDays, AQuarterIsTheCalendarDaysItNames) {
  Books b(kJulyToJune);
  b.w.api.exec(
      "INSERT INTO relations (company_id, id, name, tax_registration_country, tax_ident) VALUES ('acme', "
      "'K1', 'Muster GmbH', 'DE', 'DE123456789')");
  b.w.book("acme", 2026, 1, {{"13000", "60.00", D}, {"80003", "60.00", C}}, "K1", "2026-07-10");
  b.w.book("acme", 2026, 4, {{"13000", "150.00", D}, {"80003", "150.00", C}}, "K1", "2026-10-10");

  struct Row {
    int year, quarter;
    const char* total;
  };
  for (const auto& row : std::vector<Row>{{2026, 1, "0.00"},
                                          {2026, 2, "0.00"},
                                          {2026, 3, "60.00"},
                                          {2026, 4, "150.00"},
                                          {2027, 1, "0.00"},
                                          {2028, 3, "0.00"}}) {
    SCOPED_TRACE(std::to_string(row.year) + " Q" + std::to_string(row.quarter));
    const std::string query =
        "?company_id=acme&year=" + std::to_string(row.year) + "&quarter=" + std::to_string(row.quarter);
    EXPECT_EQ(b.get("/api/v1/vat/icp" + query)["grand_total"], row.total);
    const auto csv = b.w.get("/api/v1/vat/icp/csv" + query, b.w.admin);
    std::string comma = row.total;
    comma[comma.find('.')] = ',';
    EXPECT_NE(csv.body.find("TOTAAL;;;" + comma + ";0,00;" + comma), std::string::npos) << csv.body;
  }

  // No return is asked for before the company's books; the July-September
  // return is the third calendar quarter's, whatever the fiscal year calls
  // it: a row of the year's first quarter names January to March.
  EXPECT_EQ(b.unfiled("2026-06-10"), nullptr);
  EXPECT_EQ(b.unfiled("2026-10-10"), (Json{{"year", 2026}, {"quarter", 3}}));
  b.file_quarter(2026, 1);
  EXPECT_EQ(b.unfiled("2026-10-10"), (Json{{"year", 2026}, {"quarter", 3}}));
  b.file_quarter(2026, 3);
  EXPECT_EQ(b.unfiled("2026-10-10"), nullptr);
  EXPECT_EQ(b.unfiled("2027-01-10"), (Json{{"year", 2026}, {"quarter", 4}}));

  // The checklist of FY2026 counts the July-September return once: the
  // row of January to March 2026 names days no period of it holds.
  const Json checklist = b.get("/api/v1/yearend/2026/checklist?company_id=acme");
  for (const auto& step : checklist["steps"]) {
    if (step["key"] == "vat_returns_filed") {
      EXPECT_EQ(step["auto_detail"], (Json{{"quarters_filed", 1}, {"months_filed", 0}}));
      EXPECT_EQ(step["auto_status"], false);
    }
  }
}

TEST(PeriodDays, MarginPeriodTotalsListEveryStoredPeriodOfTheYear) {
  Books b(kFifteenMonths);
  for (const char* account : {"15030", "30000", "30100"}) b.w.add_account("acme", account);
  b.w.api.exec(
      "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', "
      "'VERKAE', 'Verkoop', 'Sales')");
  const auto good = b.w.post("/api/v1/margin/goods?company_id=acme",
                             {{"company_id", "acme"},
                              {"description", "Kast"},
                              {"purchase_date", "2028-01-20"},
                              {"purchase_price", "100.00"},
                              {"auto_book", false}},
                             b.w.admin);
  ASSERT_EQ(good.status, 200) << good.body;
  const auto sold = b.w.post(
      "/api/v1/margin/goods/sell?company_id=acme",
      {{"company_id", "acme"}, {"good_id", good.json()["id"]}, {"sale_date", "2028-02-10"}, {"sale_price", "221.00"}},
      b.w.admin);
  ASSERT_EQ(sold.status, 200) << sold.body;

  struct Row {
    int fiscal_year;
    std::size_t rows;
    int period;  // the row of the sale and purchase, 0 for none
  };
  for (const auto& row : std::vector<Row>{{2027, 15, 14}, {2026, 12, 0}}) {
    SCOPED_TRACE(row.fiscal_year);
    const Json totals =
        b.get("/api/v1/margin/period-totals?company_id=acme&fiscal_year=" + std::to_string(row.fiscal_year));
    ASSERT_EQ(totals.size(), row.rows);
    for (std::size_t i = 0; i < totals.size(); ++i) {
      EXPECT_EQ(totals[i]["period_number"], i + 1);
      const bool sale = static_cast<int>(i) + 1 == row.period;
      EXPECT_EQ(totals[i]["total_sales"], sale ? "221.00" : "0") << i;
      EXPECT_EQ(totals[i]["total_purchases"], static_cast<int>(i) + 2 == row.period ? "100.00" : "0") << i;
    }
  }
  // The report of the calendar quarter holds the sale too.
  EXPECT_EQ(b.get("/api/v1/margin/report?company_id=acme&fiscal_year=2028&quarter=1")["total_sales"], "221.00");
}

// A July-June company with only FY2026 made: a sale abroad and a margin
// sale dated 2028-02-10 are placed in FY2027 period 8, as making FY2027
// gives, and the readers count them there: in ICP's 2028 Q1 (not in 2027
// Q3, July to September, where FY2027's calendar months would put period
// 8), and in the margin totals of FY2027's period 8. Making FY2027 changes
// none of it.
TEST(PeriodDays, AYearNotYetMadeIsCountedByTheDaysMakingItWouldGive) {
  Books b(DayFixtureYears{{}, 7, {2026}});
  for (const char* account : {"15030", "30000", "30100"}) b.w.add_account("acme", account);
  b.w.api.exec(
      "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', "
      "'VERKOOP', 'Verkoop', 'Sales'), ('acme', 'VERKAE', 'Verkoop', 'Sales')");
  b.w.api.exec(
      "INSERT INTO relations (company_id, id, name, tax_registration_country, tax_ident) VALUES ('acme', "
      "'K1', 'Muster GmbH', 'DE', 'DE123456789')");
  const auto sale = b.w.post("/api/v1/transactions/quick-book?company_id=acme",
                             {{"company_id", "acme"},
                              {"kind", "income"},
                              {"amount_inc_vat", "100.00"},
                              {"vat_rate", 0},
                              {"date", "2028-02-10"},
                              {"category_account_id", "80003"},
                              {"payment_account_id", "13000"},
                              {"relation_id", "K1"}},
                             b.w.admin);
  ASSERT_EQ(sale.status, 200) << sale.body;
  const auto good = b.w.post("/api/v1/margin/goods?company_id=acme",
                             {{"company_id", "acme"},
                              {"description", "Kast"},
                              {"purchase_date", "2028-01-20"},
                              {"purchase_price", "100.00"},
                              {"auto_book", false}},
                             b.w.admin);
  ASSERT_EQ(good.status, 200) << good.body;
  const auto sold = b.w.post(
      "/api/v1/margin/goods/sell?company_id=acme",
      {{"company_id", "acme"}, {"good_id", good.json()["id"]}, {"sale_date", "2028-02-10"}, {"sale_price", "221.00"}},
      b.w.admin);
  ASSERT_EQ(sold.status, 200) << sold.body;
  EXPECT_EQ(b.w.text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE company_id = 'acme' AND id = " +
                     std::to_string(sale.json()["id"].get<std::int64_t>())),
            "2027/8");

  // Stale totals of FY2027 periods 8 and 9: the bulk recompute of 2028's
  // months reads them as February and March 2028, the days making FY2027
  // gives them, and March, without goods, comes to nothing.
  ASSERT_EQ(b.w.count("SELECT COUNT(*) FROM margin_period_totals WHERE company_id = 'acme' AND fiscal_year = 2027 "
                      "AND period_number = 8"),
            1);
  b.w.api.exec("UPDATE margin_period_totals SET total_sales = '1.00' WHERE company_id = 'acme' AND fiscal_year = 2027 "
               "AND period_number = 8");
  b.w.api.exec(
      "INSERT INTO margin_period_totals (company_id, fiscal_year, period_number, total_purchases, total_sales, "
      "margin, vat_on_margin) VALUES ('acme', 2027, 9, '0', '5.00', '5.00', '0.87')");
  const auto recomputed = b.w.post(
      "/api/v1/bulk-edit/apply",
      {{"company_id", "acme"}, {"filter", {{"fiscal_year", 2028}}}, {"action", {{"type", "recompute_margin"}}}},
      b.w.admin);
  ASSERT_EQ(recomputed.status, 200) << recomputed.body;
  EXPECT_EQ(b.w.text("SELECT total_sales FROM margin_period_totals WHERE company_id = 'acme' AND fiscal_year = 2027 "
                     "AND period_number = 8"),
            "221.00");
  EXPECT_EQ(b.w.text("SELECT total_sales FROM margin_period_totals WHERE company_id = 'acme' AND fiscal_year = 2027 "
                     "AND period_number = 9"),
            "0");

  for (const bool made : {false, true}) {
    SCOPED_TRACE(made ? "FY2027 made" : "FY2027 not made");
    if (made) b.make_year(2027);
    EXPECT_EQ(b.get("/api/v1/vat/icp?company_id=acme&year=2028&quarter=1")["grand_total"], "100.00");
    EXPECT_EQ(b.get("/api/v1/vat/icp?company_id=acme&year=2027&quarter=3")["grand_total"], "0.00");
    const Json totals = b.get("/api/v1/margin/period-totals?company_id=acme&fiscal_year=2027");
    ASSERT_EQ(totals.size(), 12u);
    for (std::size_t i = 0; i < totals.size(); ++i) {
      EXPECT_EQ(totals[i]["period_number"], i + 1);
      EXPECT_EQ(totals[i]["total_sales"], i + 1 == 8 ? "221.00" : "0") << i;
      EXPECT_EQ(totals[i]["total_purchases"], i + 1 == 7 ? "100.00" : "0") << i;
    }
  }
  EXPECT_EQ(b.w.text("SELECT start_date FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = 2027 AND "
                     "period_number = 8"),
            "2028-02-01");
}

}  // namespace

// The bulk recompute of a July-June year: a stored total of August (period
// 2) without goods is zeroed, September's (period 3) takes its sale.
TEST(PeriodDays, TheBulkMarginRecomputeKeysItsTotalsByFiscalPeriod) {
  Books b(kJulyToJune);
  b.w.api.exec(
      "INSERT INTO margin_goods (id, company_id, description, purchase_date, purchase_price, sale_date, "
      "sale_price, status) VALUES ('g1', 'acme', 'Kast', '2026-09-01', '50.00', '2026-09-05', '100', 'sold')");
  b.w.api.exec(
      "INSERT INTO margin_period_totals (company_id, fiscal_year, period_number, total_purchases, total_sales, "
      "margin, vat_on_margin) VALUES ('acme', 2026, 2, '10', '40', '30', '5.21')");
  const auto r = b.w.post(
      "/api/v1/bulk-edit/apply",
      {{"company_id", "acme"}, {"filter", {{"fiscal_year", 2026}}}, {"action", {{"type", "recompute_margin"}}}},
      b.w.admin);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto period = [&](int number) {
    return b.w.text(
        "SELECT total_purchases || '|' || total_sales FROM margin_period_totals WHERE company_id = 'acme' "
        "AND fiscal_year = 2026 AND period_number = " +
        std::to_string(number));
  };
  EXPECT_EQ(period(2), "0|0");
  EXPECT_EQ(period(3), "50.00|100");
  EXPECT_EQ(b.w.count("SELECT COUNT(*) FROM margin_period_totals WHERE company_id = 'acme'"), 2);
}
