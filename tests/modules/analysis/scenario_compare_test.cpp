// The scenario comparison reads the books' last year as its trial balance
// does: that year's own result, and the balance-sheet accounts with the
// earlier years' results carried on the capital account, whether the chart
// holds that account or not, so no year's result counts twice.
#include <gtest/gtest.h>

#include "analysis_world_test.hpp"

using namespace morvinta::analysis_test;

TEST(ScenarioCompare, StartsTheYearAsTheTrialBalanceDoes) {
  for (const bool capital_on_chart : {false, true}) {
    SCOPED_TRACE(capital_on_chart);
    World w;
    w.add_account("acme", "4000", "Kosten");
    w.add_account("acme", "1100", "Bank", true);
    if (capital_on_chart) w.add_account("acme", "99997", "Eigen vermogen", true);
    w.book("acme", 2024, 3, {{"4000", "777.00", "Debit"}, {"1100", "777.00", "Credit"}});
    w.book("acme", 2025, 3, {{"4000", "100.00", "Debit"}, {"1100", "100.00", "Credit"}});
    // A held booking of the last year counts beside it.
    const auto held = w.book("acme", 2025, 4, {{"4000", "5.00", "Debit"}, {"1100", "5.00", "Credit"}});
    w.exec("UPDATE transactions SET is_posted = 0 WHERE id = " + std::to_string(held));
    const auto created = w.post("/api/v1/scenarios/?company_id=acme", {{"company_id", "acme"}, {"label", "Plan"}});
    ASSERT_EQ(created.status, 200) << created.body;
    const std::string id = created.json()["scenario_id"];
    const auto compare = w.get("/api/v1/scenarios/" + id + "/compare");
    ASSERT_EQ(compare.status, 200) << compare.body;
    for (const char* side : {"parent", "scenario"}) {
      SCOPED_TRACE(side);
      const auto totals = compare.json()[side];
      EXPECT_EQ(totals["net_result"], "-105.00") << totals.dump();
      EXPECT_EQ(totals["total_assets"], "777.00") << totals.dump();
      EXPECT_EQ(totals["total_liabilities"], "882.00") << totals.dump();
      EXPECT_EQ(totals["transaction_count"], 3) << totals.dump();
    }
  }
}
