// Stakeholders' capital through a real server: the data set's block, the
// division of the net result, and the per-year profit-share records.
#include <gtest/gtest.h>

#include "report_world.hpp"

using namespace morvinta;
using namespace morvinta::annual_report_data_test;

namespace {

// A 600.00 profit, stakeholder A with capital 0600 (opening 5000.00,
// withdrawals 1200.00) and stakeholder B without accounts.
void partnership(ReportWorld& w) {
  using core::AccountType;
  // Bank and capital are balance accounts. Revenue and costs are profit and loss accounts, and the
  // net result is made up from those two.
  w.account("acme", "1100", "Bank", AccountType::Balance);
  w.account("acme", "0600", "Kapitaal A", AccountType::Balance);
  w.account("acme", "8000", "Omzet", AccountType::ProfitLoss);
  w.account("acme", "4000", "Kosten", AccountType::ProfitLoss);
  // Anna has a 50% share and 5% interest but no second account. Bram gets neither account, which
  // the two reports treat differently.
  w.stakeholder("acme", "sh-a", "Anna", "50.00", "0600", std::nullopt, "5", 1);
  w.stakeholder("acme", "sh-b", "Bram", "50.00", std::nullopt, std::nullopt, "0", 2);
  // Period 0 holds the opening, so this credit is Anna's opening balance. The debit on 0600 in
  // period 6 is what counts as her withdrawal.
  w.book("acme", 2024, 0, {{"1100", "5000.00", D}, {"0600", "5000.00", C}}, "BEGIN");
  w.book("acme", 2024, 6, {{"0600", "1200.00", D}, {"1100", "1200.00", C}});
  // Revenue of 1000.00 less the costs of 400.00 below makes the profit of 600.00.
  w.book("acme", 2024, 7, {{"1100", "1000.00", D}, {"8000", "1000.00", C}});
  w.book("acme", 2024, 8, {{"4000", "400.00", D}, {"1100", "400.00", C}});
  // Neither an opening booking nor another year counts in the net result.
  w.book("acme", 2024, 0, {{"4000", "50.00", D}, {"1100", "50.00", C}});
  // Counting the opening cost and this 2023 revenue would turn the result into 600.00 - 50.00 +
  // 70.00 = 620.00.
  w.book("acme", 2023, 5, {{"1100", "70.00", D}, {"8000", "70.00", C}});
}

}  // namespace

TEST(AnnualReportCapital, NetResultDividedWithOverrides) {
  ReportWorld w;
  partnership(w);
  // The record for 2024 replaces both the 50.00 share and the 5% interest that Anna has as a
  // stakeholder.
  auto saved = w.post("/profit-shares", {{"company_id", "acme"}, {"stakeholder_id", "sh-a"}, {"fiscal_year", 2024},
                                         {"share_pct", "60"}, {"fixed_interest_amount", "250"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const Json m = w.json("/capital-mutations?company_id=acme&fiscal_year=2024");
  EXPECT_EQ(m["net_result"], "600.00");
  ASSERT_EQ(m["partners"].size(), 2u);
  // 60% of 600.00 is 360.00, and 5000.00 - 1200.00 + 250 + 360.00 = 4410.00. The interest is the
  // fixed amount from the record, which here happens to equal 5% of the opening balance.
  EXPECT_EQ(m["partners"][0], (Json{{"stakeholder_id", "sh-a"},
                                    {"name", "Anna"},
                                    {"role", "partner"},
                                    {"share_pct", "60"},
                                    {"account_ids", {"0600"}},
                                    {"opening_balance", "5000.00"},
                                    {"withdrawals", "1200.00"},
                                    {"contributions", "0"},
                                    {"interest_allowance", "250"},
                                    {"profit_share_amount", "360.00"},
                                    {"closing_balance", "4410.00"}}));
  // A partner without accounts gets an error text in place of the amounts, and the request as a
  // whole still succeeds. Bram keeps 50.00 next to Anna's 60, so the shares are not scaled to add
  // up to 100.
  EXPECT_EQ(m["partners"][1], (Json{{"stakeholder_id", "sh-b"},
                                    {"name", "Bram"},
                                    {"role", "partner"},
                                    {"share_pct", "50.00"},
                                    {"error", "geen kapitaal- of rekening-courantrekening gekoppeld"}}));

  // The data set's block: no sections, so no result to share; the override's
  // interest.
  const Json d = w.json("/generate?company_id=acme&fiscal_year=2024");
  ASSERT_EQ(d["stakeholders"].size(), 2u);
  // Without a share of the result the closing balance is 5000.00 - 1200.00 + 250 = 4050.00. This
  // block also names its fields differently from the mutations above.
  EXPECT_EQ(d["stakeholders"][0]["capital_mutation"], (Json{{"opening_balance", "5000.00"},
                                                            {"withdrawals", "1200.00"},
                                                            {"deposits", "0"},
                                                            {"interest", "250"},
                                                            {"share_of_result", "0"},
                                                            {"closing_balance", "4050.00"}}));
  EXPECT_EQ(d["stakeholders"][1]["interest_rate_pct"], "0");
}

TEST(AnnualReportCapital, StakeholderBlockWithRateAndSections) {
  ReportWorld w;
  partnership(w);
  // Only the revenue account is mapped to a section. The costs of 400.00 stay outside, so the
  // result here is 1000.00 and not the 600.00 of the bookings.
  const auto s = w.section("acme", "pl_revenue", "Omzet");
  w.map(s, "acme", "8000");
  const Json d = w.json("/generate?company_id=acme&fiscal_year=2024");
  // Result before tax 1000.00; Anna's 50 % and 5 % interest on 5000.00.
  EXPECT_EQ(d["stakeholders"][0]["capital_mutation"], (Json{{"opening_balance", "5000.00"},
                                                            {"withdrawals", "1200.00"},
                                                            {"deposits", "0"},
                                                            {"interest", "250.00"},
                                                            {"share_of_result", "500.00"},
                                                            {"closing_balance", "4550.00"}}));
  // Bram has no accounts, so he starts from nothing and ends with his half of 1000.00. The capital
  // mutations give an error for him instead.
  EXPECT_EQ(d["stakeholders"][1]["capital_mutation"]["closing_balance"], "500.00");
}

TEST(AnnualReportProfitShares, SaveListDelete) {
  ReportWorld w;
  partnership(w);
  // This stakeholder exists, but in beta. One of the refusals below needs it to show that acme
  // cannot use it.
  w.stakeholder("beta", "sh-x", "Xavier", "100", std::nullopt, std::nullopt);
  const Json body{{"company_id", "acme"}, {"stakeholder_id", "sh-a"}, {"fiscal_year", 2024},
                  {"share_pct", "50.00"},  {"notes", "eerste"}};
  const auto first = w.post("/profit-shares", body);
  ASSERT_EQ(first.status, 200) << first.body;
  // The second save is for the same company, stakeholder and year, so it must change the existing
  // row and return the same id.
  Json second_body = body;
  second_body.erase("notes");
  second_body["share_pct"] = "55";
  const auto second = w.post("/profit-shares", second_body);
  EXPECT_EQ(second.json()["id"], first.json()["id"]);
  const Json list = w.json("/profit-shares?company_id=acme&fiscal_year=2024");
  // The save replaces the whole record: the note "eerste" is gone because the second body left it
  // out. The interest was never sent and reads "0".
  EXPECT_EQ(list, (Json{{"items", {{{"id", first.json()["id"]},
                                    {"company_id", "acme"},
                                    {"stakeholder_id", "sh-a"},
                                    {"fiscal_year", 2024},
                                    {"share_pct", "55"},
                                    {"fixed_interest_amount", "0"}}}}}));

  struct Refusal {
    Json body;
    int status;
    std::string fragment;
  };
  // A stakeholder id of blanks counts as missing. An id that belongs to another company gives 404,
  // the same as one that does not exist.
  const std::vector<Refusal> refusals = {
      {{{"company_id", "acme"}, {"stakeholder_id", "  "}, {"fiscal_year", 2024}, {"share_pct", "1"}}, 400,
       "stakeholder_id is verplicht"},
      {{{"company_id", "acme"}, {"stakeholder_id", "sh-a"}, {"fiscal_year", 2024}, {"share_pct", "abc"}}, 400,
       "share_pct 'abc' is geen geldig getal"},
      {{{"company_id", "acme"}, {"stakeholder_id", "sh-x"}, {"fiscal_year", 2024}, {"share_pct", "1"}}, 404,
       "Stakeholder"},
      {{{"company_id", "acme"}, {"stakeholder_id", "sh-a"}, {"fiscal_year", 0}, {"share_pct", "1"}}, 400,
       "Invalid year: 0"},
  };
  for (const auto& r : refusals) {
    const auto answer = w.post("/profit-shares", r.body);
    EXPECT_EQ(answer.status, r.status) << r.body.dump() << ": " << answer.body;
    EXPECT_NE(answer.body.find(r.fragment), std::string::npos) << answer.body;
  }
  // Two saves and four refusals leave a single row.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM partner_profit_shares"), 1);
  EXPECT_EQ(w.post("/profit-shares", body, w.reader).status, 403);  // read-only users write nothing

  const std::string id = std::to_string(first.json()["id"].get<std::int64_t>());
  // The row's own company is checked, whatever company the query names.
  const auto refused = w.del("/profit-shares/delete?company_id=acme&id=" + id, w.stranger);
  // The stranger names the right company and the right row, and is still refused for lack of
  // rights.
  EXPECT_EQ(refused.status, 400) << refused.body;
  // This clerk has rights in beta and names beta in the query, so a check of the query alone would
  // let the delete through. The row belongs to acme, hence 403.
  const std::string beta_clerk = w.api.add_user("beta-clerk", {{"beta", "Boekhouder"}}, {"beta"});
  EXPECT_EQ(w.del("/profit-shares/delete?company_id=beta&id=" + id, beta_clerk).status, 403);
  // The row has to survive both refused deletes, otherwise the successful delete that follows
  // would prove nothing.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM partner_profit_shares"), 1);
  const auto deleted = w.del("/profit-shares/delete?company_id=acme&id=" + id);
  EXPECT_EQ(deleted.body, R"({"status":"deleted"})");
  const auto again = w.del("/profit-shares/delete?company_id=acme&id=" + id);
  EXPECT_EQ(again.status, 404);
  // The error carries the kind of record as a parameter, so a client can tell what was not found
  // without reading the message.
  EXPECT_EQ(again.json()["error_params"]["entity"], "ProfitShare");
}
