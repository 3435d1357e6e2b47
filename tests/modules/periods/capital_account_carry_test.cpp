// The capital account every reader carries earlier years' results on, and
// the close books them on: the company's setting, else the installation's,
// else 99997, each judged against the company's own chart where it is used.
// A stored setting naming no balance account of the company's chart (a
// result account kept from an earlier release, an account the chart lacks)
// is passed over by the readers and named by the close.
#include <gtest/gtest.h>

#include <regex>

#include "core/dates.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

struct CapitalAccountCarryWorld {
  ApiHarness api;
  std::string admin, clerk;
  CapitalAccountCarryWorld() {
    api.add_companies_with_groups({"acme"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    clerk = api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
    api.apply_chart("acme", clerk);
    // A sale of 100.00 in 2025, the year's result, and its payment of 10.00
    // in 2026.
    book(2025, "13000", "80000", "100.00");
    book(2026, "11000", "13000", "10.00");
  }
  void book(int year, const char* debit, const char* credit, const char* amount) {
    core::Transaction t;
    t.company_id = "acme";
    t.journal_id = "MEMO";
    t.description = "Boeking";
    t.period_number = 3;
    t.fiscal_year = year;
    t.date = *core::Date::from_ymd(year, 3, 15);
    for (const auto& [nr, account, side] :
         {std::tuple{1, debit, core::DebitCredit::Debit}, std::tuple{2, credit, core::DebitCredit::Credit}}) {
      core::TransactionLine l;
      l.line_nr = nr;
      l.account_id = account;
      l.effective_date = t.date;
      l.description = t.description;
      l.amount = core::Decimal::parse(amount);
      l.debit_credit = side;
      t.lines.push_back(l);
    }
    storage::insert_transaction(api.pool(), t);
  }
  HttpResult save(const std::string& company, const std::string& value, const std::string& who = "") {
    return api.client().post_json("/api/v1/settings/",
                                  {{"company_id", company}, {"key", "capital_account"}, {"value", value}},
                                  api.session_headers(who.empty() ? clerk : who));
  }
  HttpResult close(int year) {
    // A year is made before it is closed.
    api.client().request("POST", "/api/v1/periods?company_id=acme&year=" + std::to_string(year), "",
                         api.session_headers(clerk));
    return api.client().request("POST", "/api/v1/yearend/" + std::to_string(year) + "/close?company_id=acme", "",
                                api.session_headers(clerk));
  }
  // The 2026 trial balance's balance per account, as "account balance".
  std::vector<std::string> trial_balance_2026() {
    const auto r = api.client().get("/api/v1/reports/trial-balance?company_id=acme&fiscal_year=2026",
                                    api.session_headers(clerk));
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> out;
    const Json report = Json::parse(r.body);
    for (const auto& line : report["lines"]) {
      out.push_back(line["account_id"].get<std::string>() + " " + line["balance"].get<std::string>());
    }
    return out;
  }
  // The accounts of the 2026 audit file's opening: its openingBalance, or
  // a period-0 booking in the opening journal where it is written so.
  std::vector<std::string> audit_file_opening_accounts() {
    const auto r = api.client().get("/api/v1/xaf/export?company_id=acme&year=2026", api.session_headers(admin));
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 500);
    std::string opening;
    for (const auto& [begin, end] : {std::pair{"<openingBalance>", "</openingBalance>"},
                                     std::pair{"<jrnID>BEGIN</jrnID>", "</journal>"}}) {
      const auto from = r.body.find(begin);
      if (from != std::string::npos) opening += r.body.substr(from, r.body.find(end, from) - from);
    }
    std::vector<std::string> out;
    const std::regex account(R"(<accID>([^<]*)</accID>)");
    for (auto it = std::sregex_iterator(opening.begin(), opening.end(), account); it != std::sregex_iterator(); ++it) {
      out.push_back((*it)[1]);
    }
    return out;
  }
};

}  // namespace

// Rows: what is stored (company's own and the installation's, as SQL left
// them or the route wrote them), where the 2026 opening carries 2025's
// result, and what the close of 2025 answers.
TEST(CapitalAccountCarry, TheResultIsCarriedOnTheAccountTheCheckAllows) {
  struct Case {
    std::string name;
    std::string own;           // the company's stored value ("-": none)
    std::string installation;  // "default"'s stored value ("-": none)
    std::string carried_on;    // where 2026's opening holds the result
    int close_status;
    std::string close_key;     // error key of a refused close
    Json close_params;
  };
  const std::vector<Case> cases{
      {"the built-in account", "-", "99997", "99997", 200, "", nullptr},
      {"a result account left by an earlier release", "80000", "99997", "99997", 400,
       "error.yearend.capital_setting_not_balance",
       Json{{"account", "80000"}, {"company", "acme"}, {"carried_on", "99997"}}},
      {"the installation's value names a result account of the company's chart", "-", "80000", "99997", 400,
       "error.yearend.capital_setting_not_balance",
       Json{{"account", "80000"}, {"company", "default"}, {"carried_on", "99997"}}},
      {"the installation's value names an account the company's chart lacks", "-", "05000", "99997", 400,
       "error.yearend.capital_setting_not_in_chart",
       Json{{"account", "05000"}, {"company", "default"}, {"carried_on", "99997"}}},
      {"the company's value names an account its chart lacks", "05999", "-", "99997", 400,
       "error.yearend.capital_setting_not_in_chart",
       Json{{"account", "05999"}, {"company", "acme"}, {"carried_on", "99997"}}},
      {"past the company's value the installation's is judged", "05999", "80000", "99997", 400,
       "error.yearend.capital_setting_not_in_chart",
       Json{{"account", "05999"}, {"company", "acme"}, {"carried_on", "99997"}}},
      {"an empty value of the company's is not set", "", "99997", "99997", 200, "", nullptr},
      {"a blank value of the installation's is not set", "-", "  ", "99997", 200, "", nullptr},
      {"values are trimmed", " 99997 ", "-", "99997", 200, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapitalAccountCarryWorld w;
    // Stored as an earlier release or another tool left them: the route
    // would refuse some of these now.
    w.api.exec("DELETE FROM settings WHERE key = 'capital_account'");
    if (c.own != "-") w.api.set_setting("acme", "capital_account", c.own);
    if (c.installation != "-") w.api.set_setting("default", "capital_account", c.installation);

    const auto tb = w.trial_balance_2026();
    EXPECT_NE(std::find(tb.begin(), tb.end(), c.carried_on + " -100.00"), tb.end()) << ::testing::PrintToString(tb);
    for (const auto& line : tb) EXPECT_NE(line.rfind("80000 ", 0), 0u) << line;
    const auto opening = w.audit_file_opening_accounts();
    EXPECT_NE(std::find(opening.begin(), opening.end(), c.carried_on), opening.end())
        << ::testing::PrintToString(opening);
    EXPECT_EQ(std::find(opening.begin(), opening.end(), "80000"), opening.end()) << ::testing::PrintToString(opening);

    const auto closed = w.close(2025);
    EXPECT_EQ(closed.status, c.close_status) << closed.body;
    if (c.close_status != 200) {
      EXPECT_EQ(closed.json()["error_key"], c.close_key) << closed.body;
      EXPECT_EQ(closed.json()["error_params"], c.close_params) << closed.body;
      const std::string sentence = closed.json()["error"];
      EXPECT_EQ(sentence.find("error."), std::string::npos) << sentence;
      EXPECT_NE(sentence.find(c.close_params["account"].get<std::string>()), std::string::npos) << sentence;
      continue;
    }
    // The closing booking credits the result to the same account.
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'acme' AND account_id = '" +
                          c.carried_on + "' AND debit_credit = 'Credit' AND amount = '100.00' AND transaction_id = "
                                         "(SELECT MAX(id) FROM transactions WHERE fiscal_year = 2025)"),
              1);
  }
}

// The route mends what the close names: an empty value clears the company's
// setting, which then follows the installation's.
TEST(CapitalAccountCarry, ClearingTheNamedSettingLetsTheCloseGoThrough) {
  CapitalAccountCarryWorld w;
  w.api.set_setting("acme", "capital_account", "80000");
  ASSERT_EQ(w.close(2025).status, 400);
  const auto cleared = w.save("acme", "");
  ASSERT_EQ(cleared.status, 200) << cleared.body;
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM settings WHERE company_id = 'acme' AND key = 'capital_account'"), 0);
  const auto closed = w.close(2025);
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(closed.json()["net_result"], "100.00");
}
