// The standard reports through a real server: a worked year through every
// ledger report and the year-end close, amounts and scales, relations and
// ageing, liquidity, rights and refusals.
#include <gtest/gtest.h>

#include <algorithm>

#include "modules/reports/ledger_reports.hpp"
#include "reports_world.hpp"

namespace morvinta::reports_test {
namespace {

// A sale and a purchase with 21 % VAT in period 6 of 2024.
void worked_year(ReportsWorld& w, const std::string& company = "acme") {
  w.book(company, 2024, 6, {{"11000", "1210.00", D}, {"80000", "1000.00", C}, {"15010", "210.00", C}});
  w.book(company, 2024, 6, {{"40000", "400.00", D}, {"15200", "84.00", D}, {"11000", "484.00", C}});
}

TEST(StandardReports, WorkedYearAgreesAcrossReportsAndSurvivesTheClose) {
  ReportsWorld w;
  worked_year(w);
  const std::string q = "?company_id=acme&fiscal_year=2024&date=2024-12-31";
  const Json trial = w.report("/trial-balance" + q);
  const Json expected_trial = Json::parse(R"({"company_id":"acme","date":"2024-12-31","lines":[
    {"account_id":"11000","description":"Bank","account_type":"Balance","debit":"1210.00","credit":"484.00","balance":"726.00"},
    {"account_id":"15010","description":"BTW af te dragen hoog","account_type":"Balance","debit":"0","credit":"210.00","balance":"-210.00"},
    {"account_id":"15200","description":"BTW voorbelasting hoog","account_type":"Balance","debit":"84.00","credit":"0","balance":"84.00"},
    {"account_id":"40000","description":"Inkoop goederen","account_type":"ProfitLoss","debit":"400.00","credit":"0","balance":"400.00"},
    {"account_id":"80000","description":"Omzet binnenland","account_type":"ProfitLoss","debit":"0","credit":"1000.00","balance":"-1000.00"}],
    "total_debit":"1694.00","total_credit":"1694.00"})");
  EXPECT_EQ(trial, expected_trial);

  const Json pl = w.report("/profit-loss?company_id=acme&fiscal_year=2024");
  EXPECT_EQ(pl["net_result"], "600.00");
  EXPECT_EQ(pl["from_date"], "2024-01-01");
  EXPECT_EQ(pl["to_date"], "2024-12-31");
  EXPECT_EQ(pl["revenue"][0], (Json{{"account_id", "80000"}, {"description", "Omzet binnenland"},
                                    {"amount", "1000.00"}, {"category", pl["revenue"][0]["category"]}}));
  const Json stats = w.report("/stats?company_id=acme&fiscal_year=2024");
  EXPECT_EQ(stats, (Json{{"fiscal_year", 2024}, {"revenue", "1000.00"}, {"expenses", "400.00"}, {"profit", "600.00"},
                         {"unbooked_transactions", 0}}));
  const Json sheet = w.report("/balance-sheet" + q);
  EXPECT_EQ(core::Decimal::parse(sheet["total_assets"].get<std::string>()) -
                core::Decimal::parse(sheet["total_liabilities"].get<std::string>()),
            core::Decimal::parse("600.00"));

  // A year is made before it is closed.
  ASSERT_EQ(w.api.client().request("POST", "/api/v1/periods?company_id=acme&year=2024", "", w.as(w.clerk)).status, 200);
  const auto closed = w.api.client().request("POST", "/api/v1/yearend/2024/close?company_id=acme", "", w.as(w.clerk));
  ASSERT_EQ(closed.status, 200) << closed.body;
  // The closing booking is left out of every report of its year.
  EXPECT_EQ(w.report("/trial-balance" + q), expected_trial);
  EXPECT_EQ(w.report("/profit-loss?company_id=acme&fiscal_year=2024")["net_result"], "600.00");
  EXPECT_EQ(w.report("/stats?company_id=acme&fiscal_year=2024")["profit"], "600.00");
  EXPECT_EQ(w.report("/balance-sheet" + q), sheet);

  const Json annual = w.report("/annual-accounts?company_id=acme&fiscal_year=2024&date=2024-12-31");
  EXPECT_EQ(annual["type"], "annual_accounts");
  EXPECT_EQ(annual["trial_balance"], expected_trial);
  EXPECT_EQ(annual["profit_loss"]["net_result"], "600.00");
  EXPECT_EQ(annual["debtors"]["type"], "debtors");
}

TEST(StandardReports, DatesBoundTheBookingsCounted) {
  ReportsWorld w;
  w.book("acme", 2024, 3, {{"40000", "10", D}, {"11000", "10", C}});
  w.book("acme", 2024, 9, {{"40000", "5", D}, {"11000", "5", C}});
  EXPECT_EQ(w.report("/trial-balance?company_id=acme&fiscal_year=2024&date=2024-06-30")["total_debit"], "10");
  EXPECT_EQ(w.report("/trial-balance?company_id=acme&fiscal_year=2024&date=2024-12-31")["total_debit"], "15");
  const Json pl = w.report("/profit-loss?company_id=acme&fiscal_year=2024&from=2024-07-01&to=2024-12-31");
  EXPECT_EQ(pl["total_expenses"], "5");
  EXPECT_EQ(pl["from_date"], "2024-07-01");
}

TEST(StandardReports, ARangeCoversExactlyTheDaysItNamesOrIsRefused) {
  ReportsWorld w;
  w.book("acme", 2025, 2, {{"40000", "5", D}, {"11000", "5", C}});
  w.book("acme", 2025, 11, {{"40000", "10", D}, {"11000", "10", C}});
  w.book("acme", 2026, 2, {{"40000", "20", D}, {"11000", "20", C}});
  const auto pl = [&](const std::string& query) {
    const Json r = w.report("/profit-loss?company_id=acme&" + query);
    return r["from_date"].get<std::string>() + ".." + r["to_date"].get<std::string>() + " " +
           r["total_expenses"].get<std::string>();
  };
  // Across the turn of the year, with or without the fiscal year.
  EXPECT_EQ(pl("fiscal_year=2025&from=2025-10-01&to=2026-03-31"), "2025-10-01..2026-03-31 30");
  EXPECT_EQ(pl("from=2025-10-01&to=2026-03-31"), "2025-10-01..2026-03-31 30");
  // Without the fiscal year, the range's own year, not this year's.
  EXPECT_EQ(pl("from=2025-01-01&to=2025-12-31"), "2025-01-01..2025-12-31 15");
  EXPECT_EQ(pl("to=2025-06-30"), "2025-01-01..2025-06-30 5");
  EXPECT_EQ(pl("fiscal_year=2025&from=2025-10-01"), "2025-10-01..2025-12-31 10");
  EXPECT_EQ(pl("fiscal_year=2025"), "2025-01-01..2025-12-31 15");

  const auto sheet = [&](const std::string& query) {
    const Json r = w.report("/balance-sheet?company_id=acme&" + query);
    return r["date"].get<std::string>() + " " + r["total_liabilities"].get<std::string>();
  };
  EXPECT_EQ(sheet("date=2025-06-30"), "2025-06-30 5");
  // A past year without a day is as of its last day, not today.
  EXPECT_EQ(sheet("fiscal_year=2025"), "2025-12-31 15");
  EXPECT_EQ(w.report("/trial-balance?company_id=acme&fiscal_year=2025")["date"], "2025-12-31");

  const struct {
    std::string route;
    std::string key;
  } refused[] = {
      // The range misses the fiscal year named, or leaves it where the
      // answer names the year.
      {"/profit-loss?fiscal_year=2024&from=2025-10-01&to=2026-03-31", "error.report.invalid_date_range"},
      {"/balance-sheet?fiscal_year=2025&date=2026-03-31", "error.report.invalid_date_range"},
      {"/trial-balance?fiscal_year=2025&date=2026-01-15", "error.report.invalid_date_range"},
      {"/annual-accounts?fiscal_year=2025&from=2025-10-01&to=2026-03-31", "error.report.invalid_date_range"},
      {"/debtors?fiscal_year=2025&to=2024-12-31", "error.report.invalid_date_range"},
      {"/stats?fiscal_year=2025&from=2026-01-01", "error.report.invalid_date_range"},
      {"/profit-loss?from=2026-03-31&to=2025-10-01", "error.report.invalid_date_range"},
      // A day that does not exist, or is not written as one.
      {"/profit-loss?fiscal_year=2025&to=2025-02-30", "error.report.invalid_date"},
      {"/balance-sheet?fiscal_year=2025&to=2025-02-30", "error.report.invalid_date"},
      {"/trial-balance?fiscal_year=2025&date=31-01-2025", "error.report.invalid_date"},
      {"/creditors?from=2025-13-01", "error.report.invalid_date"},
      {"/annual-accounts?date=2025-6-30", "error.report.invalid_date"},
      {"/stats?to=tomorrow", "error.report.invalid_date"},
  };
  for (const auto& c : refused) {
    const auto r = w.get(c.route + "&company_id=acme");
    EXPECT_EQ(r.status, 400) << c.route << ": " << r.body;
    EXPECT_EQ(Json::parse(r.body, nullptr, false).value("error_key", ""), c.key) << c.route;
  }
  const Json bad = Json::parse(w.get("/profit-loss?company_id=acme&to=2025-02-30").body);
  EXPECT_EQ(bad["error_params"], (Json{{"field", "to"}, {"value", "2025-02-30"}}));

  // A fiscal year from July to June, as the company's setting has it.
  const auto set = w.api.client().post_json("/api/v1/settings?company_id=acme",
                                            Json{{"key", "fiscal_year_start_month"}, {"value", "7"}}, w.as(w.admin));
  ASSERT_EQ(set.status, 200) << set.body;
  // Named, the fiscal year counts its own bookings up to the day asked, the
  // one booked in it in February (before the setting moved its start) too;
  // by days alone, the bookings dated in them.
  EXPECT_EQ(pl("fiscal_year=2025&to=2025-12-31"), "2025-07-01..2025-12-31 15");
  EXPECT_EQ(pl("from=2025-07-01&to=2025-12-31"), "2025-07-01..2025-12-31 10");
  EXPECT_EQ(w.get("/balance-sheet?company_id=acme&fiscal_year=2025&date=2025-06-30").status, 400);
}

// A fiscal year asked without a day is the whole year, every posted booking
// of it whatever its date (period 12 may hold a late invoice dated in
// January); a day inside the year narrows it to that day. A booking of the
// next year dated inside this one counts in the next year only.
TEST(StandardReports, AFiscalYearWithoutADayCoversEveryBookingOfIt) {
  ReportsWorld w;
  w.api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Klant Een')");
  w.book("acme", 2025, 6, {{"40000", "10.00", D}, {"11000", "10.00", C}});
  w.book("acme", 2025, 12, *core::Date::from_ymd(2026, 1, 5),
         {{"13000", "121.00", D, "R1"}, {"80000", "100.00", C}, {"15010", "21.00", C}});
  w.book("acme", 2026, 1, *core::Date::from_ymd(2025, 12, 30), {{"40000", "1.00", D}, {"11000", "1.00", C}});

  const auto figures = [&](const std::string& query) {
    const std::string q = "?company_id=acme&fiscal_year=" + query;
    const Json annual = w.report("/annual-accounts" + q);
    Json out{{"trial", w.report("/trial-balance" + q)["total_debit"]},
             {"sheet", w.report("/balance-sheet" + q)["total_assets"]},
             {"pl", w.report("/profit-loss" + q)["net_result"]},
             {"debtors", w.report("/debtors" + q)["total_open"]},
             {"annual", {annual["trial_balance"]["total_debit"], annual["balance_sheet"]["total_assets"],
                         annual["profit_loss"]["net_result"], annual["debtors"]["total_open"]}}};
    if (query.find("date") == std::string::npos) out["stats"] = w.report("/stats" + q)["profit"];
    return out;
  };
  EXPECT_EQ(figures("2025"), (Json{{"trial", "131.00"},
                                   {"sheet", "121.00"},
                                   {"pl", "90.00"},
                                   {"debtors", "121.00"},
                                   {"annual", {"131.00", "121.00", "90.00", "121.00"}},
                                   {"stats", "90.00"}}));
  // As of the year's last day, the late invoice is not yet booked.
  EXPECT_EQ(figures("2025&date=2025-12-31"),
            (Json{{"trial", "10.00"}, {"sheet", "0"}, {"pl", "-10.00"}, {"debtors", "0"}, {"annual", {"10.00", "0", "-10.00", "0"}}}));
  // 2026 has no opening: it begins where 2025 ended, the receivable of
  // 121.00 among the assets and open with its relation, and 2025's result
  // of 90.00 in the capital.
  EXPECT_EQ(figures("2026"), (Json{{"trial", "122.00"},
                                   {"sheet", "121.00"},
                                   {"pl", "-1.00"},
                                   {"debtors", "121.00"},
                                   {"annual", {"122.00", "121.00", "-1.00", "121.00"}},
                                   {"stats", "-1.00"}}));
  EXPECT_EQ(w.report("/trial-balance?company_id=acme&fiscal_year=2025")["date"], "2025-12-31");

  // This year's reports without a day hold a booking dated on the year's
  // last day and one of period 12 dated in the next year, so they are
  // labelled with the year's last day, not today, whether or not the year
  // is named.
  const core::Date today = core::local_date(core::now());
  w.book("beta", today.year(), 12, *core::Date::from_ymd(today.year(), 12, 31), {{"11000", "7.00", D}, {"20000", "7.00", C}});
  w.book("beta", today.year(), 12, *core::Date::from_ymd(today.year() + 1, 1, 4),
         {{"11000", "3.00", D}, {"20000", "3.00", C}});
  const std::string last_day = std::to_string(today.year()) + "-12-31";
  for (const std::string year : {std::string(), "&fiscal_year=" + std::to_string(today.year())}) {
    const Json sheet = w.report("/balance-sheet?company_id=beta" + year);
    EXPECT_EQ(sheet["total_assets"], "10.00") << sheet.dump();
    EXPECT_EQ(sheet["date"], last_day) << year;
    const Json trial = w.report("/trial-balance?company_id=beta" + year);
    EXPECT_EQ(trial["total_debit"], "10.00");
    EXPECT_EQ(trial["date"], last_day) << year;
    const Json annual = w.report("/annual-accounts?company_id=beta" + year);
    EXPECT_EQ(annual["balance_sheet"]["date"], last_day) << year;
    EXPECT_EQ(annual["trial_balance"]["date"], last_day) << year;
    EXPECT_EQ(annual["balance_sheet"]["total_assets"], "10.00");
  }
  // A day asked still labels the report with that day.
  EXPECT_EQ(w.report("/balance-sheet?company_id=beta&date=" + last_day)["total_assets"], "7.00");
}

TEST(StandardReports, OneRangeServesEveryPartOfTheAnnualAccounts) {
  ReportsWorld w;
  w.api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Klant Een')");
  w.book("acme", 2024, 2, {{"13000", "121.00", D, "R1"}, {"80000", "100.00", C}, {"15010", "21.00", C}});
  w.book("acme", 2024, 5, {{"13000", "242.00", D, "R1"}, {"80000", "200.00", C}, {"15010", "42.00", C}});
  w.book("acme", 2024, 6, {{"40000", "50.00", D}, {"11000", "50.00", C}});
  w.book("acme", 2024, 9, {{"13000", "484.00", D, "R1"}, {"80000", "400.00", C}, {"15010", "84.00", C}});
  // The second quarter: balances as of its last day, results over the quarter.
  const std::string q2 = "?company_id=acme&fiscal_year=2024&from=2024-04-01&to=2024-06-30";
  const Json annual = w.report("/annual-accounts" + q2);
  EXPECT_EQ(annual["profit_loss"]["net_result"], "150.00");
  EXPECT_EQ(annual["profit_loss"]["to_date"], "2024-06-30");
  EXPECT_EQ(annual["trial_balance"]["date"], "2024-06-30");
  EXPECT_EQ(annual["trial_balance"]["total_debit"], "413.00");
  EXPECT_EQ(annual["balance_sheet"]["date"], "2024-06-30");
  EXPECT_EQ(annual["balance_sheet"]["total_assets"], "363.00");
  EXPECT_EQ(annual["balance_sheet"]["total_liabilities"], "113.00");
  EXPECT_EQ(annual["debtors"]["total_open"], "363.00");
  // Each part is the answer its own route gives for the same range.
  for (const char* part : {"trial_balance", "balance_sheet", "profit_loss", "debtors"}) {
    std::string route = part;
    std::replace(route.begin(), route.end(), '_', '-');
    EXPECT_EQ(w.report("/" + route + q2), annual[part]) << part;
  }
  // A range that ends before it starts is refused by every route that takes one.
  for (const char* route : {"/trial-balance", "/balance-sheet", "/profit-loss", "/debtors", "/creditors",
                            "/annual-accounts", "/stats"}) {
    const auto r = w.get(std::string(route) + "?company_id=acme&fiscal_year=2024&from=2024-07-01&to=2024-06-30");
    EXPECT_EQ(r.status, 400) << route;
    EXPECT_EQ(Json::parse(r.body, nullptr, false).value("error_key", ""), "error.report.invalid_date_range") << route;
  }
  EXPECT_EQ(w.get("/profit-loss?company_id=acme&fiscal_year=2024&from=2024-07-01&date=2024-06-30").status, 400);
  const Json reversed = Json::parse(R"({"rows":{"type":"account"},"columns":{"type":"total"},
    "filter":{"date_range":{"from":"2024-07-01","to":"2024-06-30"}}})");
  const auto refused =
      w.api.client().post_json("/api/v1/custom-reports/preview?company_id=acme", {{"config", reversed}}, w.as(w.clerk));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(Json::parse(refused.body, nullptr, false).value("error_key", ""), "error.report.invalid_date_range");
}

TEST(StandardReports, AmountsKeepTheirScaleAndOnlyPostedBaseAmountsCount) {
  ReportsWorld w;
  w.book("acme", 2024, 1, {{"40000", "10.5", D}, {"11000", "10.5", C}});
  w.book("acme", 2024, 2, {{"40000", "2.25", D}, {"11000", "2.25", C}});
  w.book("acme", 2024, 2, {{"10000", "100.00", D}, {"11100", "100.00", C}});
  w.book("acme", 2024, 2, {{"11100", "100.00", D}, {"10000", "100.00", C}});
  w.book("acme", 2024, 3, *core::Date::from_ymd(2024, 3, 1), {{"40000", "999", D}, {"11000", "999", C}}, "MEMO", false);
  w.book("acme", 2024, 4, {{"80000", "10.00", C, "", "", "9.00"}, {"11000", "10.00", D, "", "", "9.00"}});
  w.book("acme", 2023, 4, {{"40000", "7", D}, {"11000", "7", C}});
  const Json trial = w.report("/trial-balance?company_id=acme&fiscal_year=2024");
  std::map<std::string, Json> by_id;
  for (const auto& l : trial["lines"]) by_id[l["account_id"]] = l;
  EXPECT_EQ(by_id["40000"]["debit"], "12.75");
  EXPECT_EQ(by_id["10000"]["balance"], "0.00");
  EXPECT_EQ(by_id["11100"]["debit"], "100.00");
  EXPECT_EQ(by_id["80000"]["credit"], "9.00");
  EXPECT_EQ(trial["total_debit"], trial["total_credit"]);

  const auto bad = w.get("/trial-balance?company_id=acme&fiscal_year=abc");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body.rfind("Failed to deserialize query string: ", 0), 0u) << bad.body;
  EXPECT_EQ(w.get("/trial-balance?company_id=acme&fiscal_year=1&fiscal_year=2").status, 400);
  // No accounts beyond any cap: an account added late still reports.
  w.api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', 'zz9', 'Laatste', 'Balance')");
  w.book("acme", 2024, 5, {{"zz9", "1", D}, {"11000", "1", C}});
  EXPECT_EQ(w.report("/trial-balance?company_id=acme&fiscal_year=2024")["lines"].back()["account_id"], "zz9");
}

TEST(StandardReports, ComparisonPercentagesAreCutToOnePlace) {
  struct Case {
    const char* before;
    const char* after;
    const char* expected;
  };
  for (const auto& c : std::vector<Case>{{"3", "4", "33.3"},
                                         {"3", "1", "-66.6"},
                                         {"-200", "-250", "25.0"},
                                         {"200", "-100", "-150.0"},
                                         {"0", "5", "0.0"},
                                         {"-7", "-7", "0.0"},
                                         {"10000", "9999.996", "-0.0"}}) {
    EXPECT_EQ(reports::percentage_change(core::Decimal::parse(c.before), core::Decimal::parse(c.after)), c.expected)
        << c.before << " -> " << c.after;
  }
  ReportsWorld w;
  w.book("acme", 2023, 1, {{"40000", "3", D}, {"11000", "3", C}});
  w.book("acme", 2024, 1, {{"40000", "4", D}, {"11000", "4", C}});
  const Json cmp = w.report("/comparison?company_id=acme&year1=2023&year2=2024");
  EXPECT_EQ(cmp["lines"][1]["account_id"], "40000");
  EXPECT_EQ(cmp["lines"][1]["percentage_change"], "33.3");
  EXPECT_EQ(cmp["lines"][1]["difference"], "1");
  // 2024 begins where 2023 ended: the bank's -3 and 2023's loss in the capital.
  EXPECT_EQ(cmp["totals"], (Json{{"year1_debit", "3"}, {"year1_credit", "3"}, {"year2_debit", "7"}, {"year2_credit", "7"}}));
}

TEST(StandardReports, DebtorsAndAgeingByRelation) {
  ReportsWorld w;
  const core::Date today = core::local_date(core::now());
  const int year = today.year();
  w.api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Klant Een')");
  w.book("acme", year, 1, {{"13000", "100.00", D, "R1"}, {"80000", "100.00", C}});
  w.book("acme", year, 1, {{"13000", "5.5", D, "R1"}, {"80000", "5.5", C}});
  w.book("acme", year, 1, {{"13000", "20", C, "R9"}, {"11000", "20", D}});
  const Json debtors = w.report("/debtors?company_id=acme");
  EXPECT_EQ(debtors, Json::parse(R"({"type":"debtors","fiscal_year":)" + std::to_string(year) + R"(,"items":[
    {"relation_id":"R1","relation_name":"Klant Een","debit":"105.50","credit":"0","balance":"105.50"},
    {"relation_id":"R9","relation_name":null,"debit":"0","credit":"20","balance":"-20"}],"total_open":"85.50"})"));

  // Ages on the band edges, one relation each, and an invoice with a later
  // part payment; lines that would fall in last year (early January) are
  // left out of the check.
  ReportsWorld a;
  const auto ago = [&](int days) { return today.add_days(-days); };
  struct Case {
    int age;
    const char* band;
  };
  const std::vector<Case> edges{{30, "bucket_0_30"}, {31, "bucket_31_60"}, {90, "bucket_61_90"}, {91, "bucket_90_plus"}};
  for (const auto& c : edges) {
    if (ago(c.age).year() != year) continue;
    a.book("acme", year, static_cast<std::uint8_t>(ago(c.age).month()), ago(c.age),
           {{"13000", "1", D, "E" + std::to_string(c.age)}, {"80000", "1", C}});
  }
  if (ago(95).year() == year) {
    a.book("acme", year, static_cast<std::uint8_t>(ago(95).month()), ago(95), {{"13000", "100", D, "R1"}, {"80000", "100", C}});
    a.book("acme", year, static_cast<std::uint8_t>(ago(5).month()), ago(5), {{"13000", "40", C, "R1"}, {"11000", "40", D}});
  }
  std::map<std::string, Json> items;
  const Json aged = a.report("/aging?company_id=acme");
  for (const auto& item : aged["items"]) items[item["relation_id"].get<std::string>()] = item;
  SCOPED_TRACE(aged.dump());
  for (const auto& c : edges) {
    if (ago(c.age).year() == year) EXPECT_EQ(items["E" + std::to_string(c.age)][c.band], "1") << c.age;
  }
  if (ago(95).year() == year) {
    EXPECT_EQ(items["R1"]["bucket_90_plus"], "100");
    EXPECT_EQ(items["R1"]["bucket_0_30"], "-40");
    EXPECT_EQ(items["R1"]["total"], "60");
  }
}

// An invoice already booked in the next fiscal year is money to come: the
// forecast counts it beside this year's, in the week it falls due (the last
// week at the latest).
TEST(StandardReports, TheForecastCountsInvoicesOfTheNextFiscalYear) {
  ReportsWorld w;
  const core::Date today = core::utc_date(core::now());
  const int next = today.year() + 1;
  w.book("acme", today.year(), static_cast<std::uint8_t>(today.month()), today,
         {{"13000", "100", D, "R1", "1001"}, {"80000", "100", C}});
  w.book("acme", next, 1, *core::Date::from_ymd(next, 1, 10), {{"13000", "40", D, "R2", "2001"}, {"80000", "40", C}});
  w.book("acme", next, 1, *core::Date::from_ymd(next, 1, 12), {{"16000", "25", C, "R3", "2002"}, {"40000", "25", D}});
  const Json forecast = w.report("/liquidity-forecast?company_id=acme&weeks=52");
  core::Decimal inflow, outflow;
  for (const auto& week : forecast["items"]) {
    inflow += core::Decimal::parse(week["inflow"].get<std::string>());
    outflow += core::Decimal::parse(week["outflow"].get<std::string>());
  }
  EXPECT_EQ(inflow.to_string(), "140") << forecast.dump();
  EXPECT_EQ(outflow.to_string(), "25") << forecast.dump();
}

TEST(StandardReports, ForecastAndTrends) {
  ReportsWorld w;
  const core::Date today = core::utc_date(core::now());
  const core::Date invoiced = today.add_days(-23);  // due in 7 days with 30 days to pay
  const auto period = static_cast<std::uint8_t>(invoiced.month());
  w.book("acme", invoiced.year(), period, invoiced, {{"13000", "100", D, "R1", "1001"}, {"80000", "100", C}});
  w.book("acme", invoiced.year(), period, invoiced, {{"13000", "50", D, "R2", "1001"}, {"80000", "50", C}});
  w.book("acme", invoiced.year(), period, invoiced, {{"13000", "30", C, "R3", "1002"}, {"80000", "30", D}});
  const Json forecast = w.report("/liquidity-forecast?company_id=acme");
  EXPECT_EQ(forecast["weeks"], 12);
  EXPECT_EQ(forecast["items"][0]["inflow"], "0");
  // Two relations' invoice "1001" are two items; the credit balance lowers the inflow.
  EXPECT_EQ(forecast["items"][1]["inflow"], "120");
  EXPECT_EQ(forecast["items"][1]["week_ending"], today.add_days(14).to_string());
  EXPECT_EQ(w.report("/liquidity-forecast?company_id=acme&weeks=0")["items"].size(), 1u);

  ReportsWorld t;
  t.book("acme", 2024, 3, {{"11000", "100", D}, {"80000", "100", C}});
  t.book("acme", 2024, 5, {{"40000", "40", D}, {"10000", "40", C}});
  const Json trend = t.report("/liquidity-trend?company_id=acme&fiscal_year=2024");
  EXPECT_EQ(trend["series"][0]["values"],
            (Json{"0", "0", "100", "100", "60", "60", "60", "60", "60", "60", "60", "60"}));
  EXPECT_EQ(trend["labels"][2], "mrt");
  const Json monthly = t.report("/monthly-trend?company_id=acme&fiscal_year=2024");
  EXPECT_EQ(monthly["series"][0]["name"], "Omzet");
  EXPECT_EQ(monthly["series"][0]["values"][2], "100");
  EXPECT_EQ(monthly["series"][1]["values"][4], "40");
  EXPECT_EQ(t.report("/monthly-trend?company_id=acme&fiscal_year=2024&kind=Revenue")["series"], Json::array());

  // After the close the next year opens with the carried bank balance once,
  // not once from 2024's lines and again from the opening booking.
  ASSERT_EQ(t.api.client().request("POST", "/api/v1/periods?company_id=acme&year=2024", "", t.as(t.clerk)).status, 200);
  const auto closed = t.api.client().request("POST", "/api/v1/yearend/2024/close?company_id=acme", "", t.as(t.clerk));
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(t.report("/liquidity-trend?company_id=acme&fiscal_year=2025")["opening_balance"], "60");
}

TEST(StandardReports, EveryRouteNeedsReportView) {
  ReportsWorld w;
  for (const char* path : {"/trial-balance", "/balance-sheet", "/profit-loss", "/debtors", "/creditors",
                           "/annual-accounts", "/aging", "/comparison", "/monthly-trend", "/liquidity-trend",
                           "/missing-bookings", "/liquidity-forecast", "/stats"}) {
    const std::string p = std::string(path) + "?company_id=acme";
    EXPECT_EQ(w.get(p, w.reader).status, 200) << path;
    const auto refused = w.get(p, w.stranger);
    EXPECT_EQ(refused.status, 400) << path;
    EXPECT_NE(refused.body.find("error.permission_denied"), std::string::npos) << path;
    EXPECT_EQ(w.get(std::string(path) + "?company_id=beta", w.reader).status, 403) << path;
  }
}

}  // namespace
}  // namespace morvinta::reports_test
