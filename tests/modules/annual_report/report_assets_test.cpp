// The fixed-asset schedule in the data set and the small-investment
// deduction (KIA) through a real server.
#include <gtest/gtest.h>

#include "report_world.hpp"

using namespace morvinta;
using namespace morvinta::annual_report_data_test;

TEST(AnnualReportAssets, ScheduleOfACategory) {
  ReportWorld w;
  w.asset("acme", "a1", "Bureau", "Inventaris", "2023-07-10", "1000.00", 3);
  w.asset("acme", "a2", "Kasten", "Inventaris", "2024-03-01", "600.00", 5);
  // In 2024 a1 has a full year, 1000.00 / 3 = 333.33, after 166.66 for six months of 2023. a2 has
  // ten months of 120.00 a year, which is 100.00. Together that is 433.33.
  const Json d = w.json("/generate?company_id=acme&fiscal_year=2024");
  ASSERT_EQ(d["fixed_assets"]["categories"].size(), 1u);
  // The category shows depreciation as negative, so book value is a plain sum: 1600.00 - 599.99 =
  // 1000.01. The 25 percent fits 100 divided by the mean life of 4 years, not the mean of the two
  // yearly rates.
  EXPECT_EQ(d["fixed_assets"]["categories"][0],
            (Json{{"name", "Inventaris"},
                  {"opening_cost", "1000.00"},
                  {"opening_depreciation", "-166.66"},
                  {"opening_book_value", "833.34"},
                  {"additions", "600.00"},
                  {"disposals", "0"},
                  {"depreciation_this_year", "-433.33"},
                  {"closing_cost", "1600.00"},
                  {"closing_depreciation", "-599.99"},
                  {"closing_book_value", "1000.01"},
                  {"depreciation_pct", "25"},
                  {"disposals_depreciation", "0"}}));
  // The rows per asset show depreciation as positive, unlike the category. 166.66 + 333.33 =
  // 499.99 leaves half of a1 still to write off.
  const Json& first = d["fixed_assets"]["assets"][0];
  EXPECT_EQ(first["asset_id"], "a1");
  EXPECT_EQ(first["depreciation_this_year"], "333.33");
  EXPECT_EQ(first["accumulated_depreciation"], "499.99");
  EXPECT_EQ(first["fully_depreciated"], false);
}

// A disposed asset leaves the closing figures with its depreciation.
TEST(AnnualReportAssets, ADisposalTakesItsDepreciationOut) {
  ReportWorld w;
  // 1800.00 over 5 years is 360.00 a year: 720.00 for 2023 and 2024, then 180.00 for January to
  // June 2025. The disposal takes out all 900.00, so -720.00 - 180.00 + 900.00 closes at zero.
  w.asset("acme", "v1", "Bus", "Vervoermiddelen", "2023-01-01", "1800.00", 5, "2025-06-30");
  const Json d = w.json("/generate?company_id=acme&fiscal_year=2025");
  const Json& c = d["fixed_assets"]["categories"][0];
  EXPECT_EQ(c["opening_cost"], "1800.00");
  EXPECT_EQ(c["opening_depreciation"], "-720.00");
  EXPECT_EQ(c["disposals"], "1800.00");
  EXPECT_EQ(c["depreciation_this_year"], "-180.00");
  EXPECT_EQ(c["disposals_depreciation"], "900.00");
  // Amounts are compared as text, so "0" and "0.00" are different results here.
  EXPECT_EQ(c["closing_cost"], "0");
  EXPECT_EQ(c["closing_depreciation"], "0.00");
  EXPECT_EQ(c["closing_book_value"], "0.00");
}

TEST(AnnualReportKia, DeductionBands) {
  struct Case {
    std::string price, kia, description;
  };
  // The limits belong to the band below them: 2900 gives nothing and 398236 still gives 1. Amounts
  // end in whole euros: 28% of 3012.50 is 843.50 and becomes 844. For 200000 it is 20072 - 7.56%
  // of 67254 = 14987.60, which becomes 14988.
  const std::vector<Case> cases = {
      {"2900", "0", "geen aftrek (investering t/m €2.900)"},
      {"2900.01", "812", "28% van het investeringsbedrag"},
      {"3012.50", "844", "28% van het investeringsbedrag"},
      {"71683", "20071", "28% van het investeringsbedrag"},
      {"132746", "20072", "vast bedrag €20.072"},
      {"200000", "14988", "€20.072 minus 7,56% van het deel boven €132.746"},
      {"398236", "1", "€20.072 minus 7,56% van het deel boven €132.746"},
      {"398236.01", "0", "geen aftrek (investering boven €398.236)"},
  };
  ReportWorld w;
  // The price of 0 is a placeholder that the loop overwrites for each case.
  w.asset("acme", "x", "Machine", "Machines", "2026-04-01", "0");
  w.asset("acme", "small", "Stoel", "Inventaris", "2026-05-01", "450");  // not above 450
  for (const auto& c : cases) {
    w.api.exec("UPDATE fixed_assets SET purchase_price = '" + c.price + "' WHERE id = 'x'");
    const Json k = w.json("/fixed-assets/kia?company_id=acme&year=2026");
    // The total equals the price of the machine alone, which shows that the chair of 450 is left
    // out of the sum as well as the count.
    EXPECT_EQ(k["total_investment"], c.price);
    EXPECT_EQ(k["qualifying_count"], 1);
    EXPECT_EQ(k["kia"]["kia_amount"], c.kia) << c.price;
    EXPECT_EQ(k["kia"]["rate_description"], c.description) << c.price;
  }
}

TEST(AnnualReportKia, YearsDatesAndDisposalCandidates) {
  ReportWorld w;
  // The press went five years and two months after its purchase and is no candidate. The other
  // machine went after three years and a day and is one.
  w.asset("acme", "old", "Pers", "Machines", "2021-01-01", "5000", 5, "2026-03-01");
  w.asset("acme", "recent", "Frees", "Machines", "2022-12-31", "5000", 5, "2026-01-01");
  const Json k = w.json("/fixed-assets/kia?company_id=acme&year=2026");
  ASSERT_EQ(k["disposal_candidates"].size(), 1u);
  EXPECT_EQ(k["disposal_candidates"][0]["id"], "recent");
  EXPECT_EQ(k["disposal_candidates"][0]["disposed_date"], "2026-01-01");
  // Nothing was bought in 2026, so the deduction is a real zero, unlike the null for 2025 below.
  EXPECT_EQ(k["kia"]["kia_amount"], "0");

  const Json other = w.json("/fixed-assets/kia?company_id=acme&year=2025");
  EXPECT_TRUE(other["kia"].is_null());
  EXPECT_EQ(other["kia_available"], false);

  // One impossible date in the register refuses the whole request, even though this asset was
  // bought in 2024 and the request is for 2026.
  w.asset("acme", "bad", "Kapot", "Machines", "2024-02-30", "100");
  const auto r = w.get("/fixed-assets/kia?company_id=acme&year=2026");
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("Invalid date: 2024-02-30"), std::string::npos) << r.body;
  EXPECT_EQ(w.get("/fixed-assets/kia?company_id=acme&year=0").status, 400);
  EXPECT_EQ(w.get("/fixed-assets/kia?company_id=acme&year=2026", w.stranger).status, 400);
}
