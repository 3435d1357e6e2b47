// The annual report's data set through a real server: the figures of the
// configured sections for the year and the year before, the balance check,
// the result to equity, exclusion, and the refusals.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/decimal.hpp"
#include "report_world.hpp"
#include "storage-sqlite/statement.hpp"

using namespace morvinta;
using namespace morvinta::annual_report_data_test;

namespace {

// Returns the first section with this label. A miss is recorded with ADD_FAILURE, which, unlike
// the fatal FAIL, may be used in a function that returns a value. The null it then returns is
// static, so the reference stays valid for the caller.
const Json& section_of(const Json& group, const std::string& label) {
  for (const auto& s : group["sections"]) {
    if (s["label"] == label) return s;
  }
  static const Json kNone;
  ADD_FAILURE() << "no section " << label;
  return kNone;
}

// Takes its own copy and drops the time stamp, the one field that would make two readings of an
// unchanged report differ.
Json without_clock(Json data) {
  data.erase("generated_at");
  return data;
}

}  // namespace

// Runs the fixture's three bookings of 2024 through the report twice: first with the result left
// out of equity, where the balance sheet can't balance, then with it added. The expected figures
// follow from 1000.00 of revenue, 400.00 of cost of sales and 250.00 of rent.
TEST(AnnualReportData, TradingYearFiguresAndBalanceCheck) {
  ReportWorld w;
  add_trading_year(w);
  const Json d = w.json("/generate?company_id=acme&fiscal_year=2024");
  std::vector<std::string> keys;
  for (const auto& [k, v] : d.items()) keys.push_back(k);
  // The expected list isn't alphabetical and vectors compare by position, so the order of the keys
  // in the response is checked as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"company_id", "company_name", "company_city", "legal_form", "company_size",
                                            "fiscal_year", "previous_year", "generated_at", "balance", "profit_loss",
                                            "texts", "stakeholders", "fixed_assets"}));
  EXPECT_EQ(d["company_name"], "Acme BV");
  EXPECT_EQ(d["company_city"], "Utrecht");
  EXPECT_EQ(d["company_size"], "klein");
  EXPECT_EQ(d["previous_year"], 2023);
  const Json& pl = d["profit_loss"];
  // 1000.00 - 400.00 = 600.00. Without any booking in 2023 the previous figure is a bare "0", not
  // "0.00", and the texts are compared exactly.
  EXPECT_EQ(pl["gross_margin"], (Json{{"current", "600.00"}, {"previous", "0"}}));
  // The rent comes off the gross margin: 600.00 - 250.00 = 350.00. No financial account is mapped,
  // so the result before tax is the same.
  EXPECT_EQ(pl["operating_result"]["current"], "350.00");
  EXPECT_EQ(pl["result_before_tax"]["current"], "350.00");
  const Json& revenue = section_of(pl["revenue"], "Netto-omzet");
  EXPECT_EQ(revenue["accounts"][0],
            (Json{{"account_id", "8000"}, {"description", "Omzet"}, {"sub_label", nullptr}, {"current", "1000.00"},
                  {"previous", "0"}}));
  // The bank holds 1000.00 - 400.00 - 250.00 = 350.00 and the equity account has no bookings, so
  // the difference is exactly the year's result. 2023 is empty on both sides and therefore
  // balances.
  const Json& check = d["balance"]["check"];
  EXPECT_EQ(d["balance"]["assets"]["total_current"], "350.00");
  EXPECT_EQ(check["diff_current"], "350.00");
  EXPECT_EQ(check["balanced_current"], false);
  EXPECT_EQ(check["balanced_previous"], true);

  // Same data, but now the result of 350.00 is added to the equity section, which brings the
  // difference to "0.00".
  const Json posted = w.json("/generate?company_id=acme&fiscal_year=2024&post_result_destination=true");
  const Json& equity = section_of(posted["balance"]["liabilities"], "Eigen vermogen");
  EXPECT_EQ(equity["current_total"], "350.00");
  EXPECT_EQ(equity["post_result_destination"], true);
  EXPECT_EQ(posted["balance"]["check"]["balanced_current"], true);
  EXPECT_EQ(posted["balance"]["check"]["diff_current"], "0.00");
}

// Reads the same report before and after the year-end close and expects identical JSON. Whatever
// the close books in 2024 must therefore stay out of the figures, although it goes to the same
// company and year.
TEST(AnnualReportData, TheYearEndCloseChangesNothingOfTheYear) {
  ReportWorld w;
  add_trading_year(w);
  w.account("acme", "99998", "Resultaat", core::AccountType::Balance);
  w.account("acme", "99997", "Kapitaal", core::AccountType::Balance);
  // The stakeholder's capital account is 99997, created just above.
  w.stakeholder("acme", "sh-a", "Anna", "100", "99997", std::nullopt);
  const std::string path = "/generate?company_id=acme&fiscal_year=2024&post_result_destination=true";
  const Json before = without_clock(w.json(path));
  auto periods = w.api.client().request("POST", "/api/v1/periods?company_id=acme&year=2024", "{}", w.as(w.clerk, true));
  ASSERT_EQ(periods.status, 200) << periods.body;
  const auto close = w.api.client().request("POST", "/api/v1/yearend/2024/close?company_id=acme", "{}",
                                            w.as(w.clerk, true));
  ASSERT_EQ(close.status, 200) << close.body;
  // The fixture books three transactions. A fourth proves that the close wrote something; without
  // it the comparison below would hold trivially.
  ASSERT_GT(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 3);
  EXPECT_EQ(without_clock(w.json(path)), before);
}

// The figures equal the per-account reading: each mapped account's own
// movement in each year, signed by its group, summed exactly.
TEST(AnnualReportData, GroupsEqualThePerAccountReading) {
  // Computes the expected figures a second way, straight from the transaction lines, and compares
  // them with the report per account and per group. The steps are: configure, book, read the
  // movements, then apply the balance carry-over, sign and rounding here in the test.
  ReportWorld w;
  using core::AccountType;
  const std::vector<std::tuple<std::string, std::string, AccountType>> accounts = {
      {"1000", "Kas", AccountType::Balance},        {"1100", "Bank", AccountType::Balance},
      {"1600", "Crediteuren", AccountType::Balance}, {"8000", "Omzet hoog", AccountType::ProfitLoss},
      {"8100", "Omzet laag", AccountType::ProfitLoss}, {"4000", "Kosten", AccountType::ProfitLoss},
      {"7000", "Inkoop", AccountType::ProfitLoss},   {"9000", "Rente", AccountType::ProfitLoss}};
  for (const auto& [id, name, type] : accounts) w.account("acme", id, name, type);
  // Each group gets exactly one section, which is why the checks below can read sections[0]. The
  // position of an id in its list is also the index at which its account is expected in the
  // response.
  const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> groups = {
      {"balance_assets", "Vlottende activa", {"1000", "1100"}},
      {"balance_liabilities", "Schulden", {"1600"}},
      {"pl_revenue", "Omzet", {"8000", "8100"}},
      {"pl_cost_of_sales", "Inkoop", {"7000"}},
      {"pl_expenses", "Kosten", {"4000"}},
      {"pl_financial", "Financieel", {"9000"}}};
  for (const auto& [parent, label, ids] : groups) {
    const auto s = w.section("acme", parent, label);
    for (const auto& id : ids) w.map(s, "acme", id);
  }
  // Amounts of several scales, a base amount, both years, an unposted booking.
  w.book("acme", 2024, 1, {{"1100", "0.005", D}, {"8000", "0.005", C}});
  w.book("acme", 2024, 2, {{"1000", "0.005", D}, {"8100", "0.005", C}});
  w.book("acme", 2024, 3, {{"7000", "12.5", D}, {"1600", "12.5", C}});
  w.book("acme", 2024, 4, {{"4000", "99.999", D}, {"1100", "99.999", C}});
  // The only booking of 2023. It supplies the previous-year figures, and its 1000 on the bank also
  // carries over into the 2024 balance.
  w.book("acme", 2023, 6, {{"1100", "1000", D}, {"8000", "800.00", C}, {"9000", "200", C}});
  // The fourth value is a base amount. Account 9000 has to count as 3.25, not 3.30, which is also
  // what the bank line is credited for.
  w.book("acme", 2024, 7, {{"9000", "3.30", D, "3.25"}, {"1100", "3.25", C}});
  const auto unposted = w.book("acme", 2024, 8, {{"1000", "777.77", D}, {"8000", "777.77", C}});
  // The flag is cleared in the table itself. The reading below filters on is_posted = 1, so a
  // report that counted the 777.77 would differ on accounts 1000 and 8000.
  w.api.exec(fmt::format("UPDATE transactions SET is_posted = 0 WHERE id = {}", unposted));

  // Debit minus credit of one account in one year, unrounded; an account without lines gives zero.
  // A line's base amount takes precedence over its amount, so 9000 gives 3.25 for 2024 and -200
  // for 2023.
  const auto movement = [&](const std::string& account, int year) {
    auto lease = w.api.pool().acquire();
    storage::CachedQuery q(lease,
                           "SELECT COALESCE(tl.base_amount, tl.amount), tl.debit_credit FROM transaction_lines tl "
                           "JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
                           "WHERE tl.company_id = 'acme' AND tl.account_id = ?1 AND t.fiscal_year = ?2 "
                           "AND t.is_posted = 1");
    q->bind(1, account);
    q->bind(2, year);
    core::Decimal debit, credit;
    while (q->executeStep()) {
      const auto amount = core::Decimal::parse(q->getColumn(0).getString());
      (q->getColumn(1).getString() == "Debit" ? debit : credit) += amount;
    }
    return debit - credit;
  };
  // Rounded to cents, a zero without its sign.
  const auto text = [](const core::Decimal& d) {
    // Rounding -0.001 would leave a zero that may still carry its minus, hence the abs() for zeros
    // only. Other negative values keep their sign.
    const core::Decimal r = d.round_dp(2);
    return (r.is_zero() ? r.abs() : r).to_string();
  };
  const Json d = w.json("/generate?company_id=acme&fiscal_year=2024");
  // Where each group's configuration name is found in the response: first the statement, then the
  // group inside it.
  const std::map<std::string, std::pair<const char*, const char*>> where = {
      {"balance_assets", {"balance", "assets"}},     {"balance_liabilities", {"balance", "liabilities"}},
      {"pl_revenue", {"profit_loss", "revenue"}},    {"pl_cost_of_sales", {"profit_loss", "cost_of_sales"}},
      {"pl_expenses", {"profit_loss", "expenses"}},  {"pl_financial", {"profit_loss", "financial"}}};
  for (const auto& [parent, label, ids] : groups) {
    // These three groups are shown with credit as positive. Revenue of 0.005 credit is a movement
    // of -0.005 and becomes 0.005; the 3.25 debit on 9000 becomes -3.25 under financial.
    const bool negate = parent == "balance_liabilities" || parent == "pl_revenue" || parent == "pl_financial";
    core::Decimal cur, prev;
    const Json& group = d[where.at(parent).first][where.at(parent).second];
    for (std::size_t i = 0; i < ids.size(); ++i) {
      core::Decimal c = movement(ids[i], 2024), p = movement(ids[i], 2023);
      // A balance-sheet account starts 2024 where 2023 ended (no year has
      // an opening here); 2023 is the first year of the books.
      if (parent.starts_with("balance_")) c += p;
      if (negate) c = -c, p = -p;
      // The group totals add the exact values and are rounded once at the end. Adding the rounded
      // lines instead would fail for revenue, as the check after this loop shows.
      cur += c;
      prev += p;
      EXPECT_EQ(group["sections"][0]["accounts"][i]["current"], text(c)) << ids[i];
      EXPECT_EQ(group["sections"][0]["accounts"][i]["previous"], text(p)) << ids[i];
    }
    EXPECT_EQ(group["total_current"], text(cur)) << parent;
    EXPECT_EQ(group["total_previous"], text(prev)) << parent;
  }
  // Two accounts of 0.005 each: lines of 0.00 (half to even), a total of 0.01 ...
  const Json& revenue = d["profit_loss"]["revenue"]["sections"][0];
  EXPECT_EQ(revenue["accounts"][0]["current"], "0.00");
  EXPECT_EQ(revenue["current_total"], "0.01");
  // ... and after exclusion, which adds the rounded lines, 0.00.
  const Json stripped = w.json("/generate?company_id=acme&fiscal_year=2024&exclude_result_accounts=true");
  EXPECT_EQ(stripped["profit_loss"]["revenue"]["sections"][0]["current_total"], "0.00");
}

// One account, 99910, is mapped under both expenses and liabilities. With exclusion on it must
// vanish from the first and remain in the second, so a single request shows both sides of the
// rule.
TEST(AnnualReportData, ExclusionLeavesTheBalanceSheetAlone) {
  ReportWorld w;
  w.account("acme", "99910", "Resultaat huidig boekjaar", core::AccountType::ProfitLoss);
  w.account("acme", "4000", "Kosten", core::AccountType::ProfitLoss);
  w.account("acme", "1100", "Bank", core::AccountType::Balance);
  const auto expenses = w.section("acme", "pl_expenses", "Kosten");
  const auto liabilities = w.section("acme", "balance_liabilities", "Overig");
  w.map(expenses, "acme", "99910");
  w.map(expenses, "acme", "4000");
  w.map(liabilities, "acme", "99910");
  // The expenses come to 15.00 in full. Without 99910 only the 5.00 of account 4000 is left, and
  // with no revenue the operating result becomes 0 - 5.00 = -5.00.
  w.book("acme", 2024, 1, {{"99910", "10.00", D}, {"4000", "5.00", D}, {"1100", "15.00", C}});
  const Json d = w.json("/generate?company_id=acme&fiscal_year=2024&exclude_result_accounts=true");
  EXPECT_EQ(d["profit_loss"]["expenses"]["sections"][0]["accounts"].size(), 1u);
  EXPECT_EQ(d["profit_loss"]["expenses"]["total_current"], "5.00");
  EXPECT_EQ(d["profit_loss"]["operating_result"]["current"], "-5.00");
  EXPECT_EQ(d["balance"]["liabilities"]["sections"][0]["accounts"].size(), 1u);
}

// The template already has "Eigen vermogen" at sort order 40. Two look-alikes are added behind it,
// and the result may still land in one section only.
TEST(AnnualReportData, OnlyTheFirstEquitySectionReceivesTheResult) {
  ReportWorld w;
  add_trading_year(w);
  // Differs from the template's label only in upper case, and sorts after it at 99.
  const auto second = w.section("acme", "balance_liabilities", "EIGEN VERMOGEN", 99);
  (void)second;
  w.section("acme", "balance_liabilities", "eigen vermogen ", 100);  // trailing blank: not equity
  const Json d = w.json("/generate?company_id=acme&fiscal_year=2024&post_result_destination=true");
  const Json& sections = d["balance"]["liabilities"]["sections"];
  int receiving = 0;
  // Counts the sections that have the key at all, whatever its value, so sections that don't
  // receive the result must leave the key out.
  for (const auto& s : sections) receiving += s.contains("post_result_destination") ? 1 : 0;
  EXPECT_EQ(receiving, 1);
  // Also guards against double counting: a result added to two sections would give 700.00 here.
  EXPECT_EQ(d["balance"]["liabilities"]["total_current"], "350.00");
  EXPECT_EQ(d["balance"]["check"]["balanced_current"], true);
}

TEST(AnnualReportData, Refusals) {
  ReportWorld w;
  add_trading_year(w);
  // One request and its expected refusal. An empty who means the clerk, and an empty fragment
  // matches every body, so such a row checks the status alone.
  struct Case {
    std::string path, who;
    int status;
    std::string fragment;
  };
  // The year limits are tested just outside the range, at 0 and 10000. The stranger has no role
  // and meets the permission error, while the reader, who belongs to acme only, is stopped at beta
  // with 403.
  const std::vector<Case> cases = {
      {"/generate?company_id=acme", "", 400, "missing field `fiscal_year`"},
      {"/generate?company_id=acme&fiscal_year=2024&post_result_destination=yes", "", 400, "`true` or `false`"},
      {"/generate?company_id=acme&fiscal_year=0", "", 400, "Invalid year: 0"},
      {"/generate?company_id=acme&fiscal_year=10000", "", 400, "Invalid year: 10000"},
      {"/generate?company_id=acme&fiscal_year=2024", w.stranger, 400, "error.permission_denied"},
      {"/generate?company_id=beta&fiscal_year=2024", w.reader, 403, ""},
      {"/pdf?company_id=acme&fiscal_year=2024", w.stranger, 400, "error.permission_denied"},
  };
  for (const auto& c : cases) {
    const auto r = w.get(c.path, c.who);
    EXPECT_EQ(r.status, c.status) << c.path << ": " << r.body;
    EXPECT_NE(r.body.find(c.fragment), std::string::npos) << c.path << ": " << r.body;
  }
  // The read-only role is enough for the report, so the refusals above don't come from a lack of
  // write access.
  EXPECT_EQ(w.get("/generate?company_id=acme&fiscal_year=2024", w.reader).status, 200);

  // Account 4999 is mapped but never created. The report answers 404 and names the account instead
  // of leaving it out. This step comes last because the mapping makes later reports of acme fail
  // as well.
  w.map(w.section("acme", "pl_expenses", "Overig"), "acme", "4999");
  const auto missing = w.get("/generate?company_id=acme&fiscal_year=2024");
  EXPECT_EQ(missing.status, 404) << missing.body;
  EXPECT_EQ(missing.json()["error_params"]["entity"], "LedgerAccount");
  EXPECT_EQ(missing.json()["error_params"]["id"], "4999");
}
