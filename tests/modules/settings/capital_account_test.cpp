// The capital account the earlier years' results are carried on: a
// balance-sheet account of the company's chart, else the setting is refused
// naming why, and the stored value stays as it was. An empty value clears
// the company's own; the installation's is not judged against the chart
// "default" lacks.
#include <gtest/gtest.h>

#include "support/auth_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

TEST(CapitalAccountSetting, TakesOnlyABalanceSheetAccountOfTheChart) {
  AuthWorld auth;
  auth.api().add_companies_with_groups({"acme"});
  const auto clerk = auth.session_of(auth.add_user("clerk", "Welkom123!", {{"acme", "Boekhouder"}}, {"acme"}));
  for (const auto& [id, type] : std::vector<std::pair<const char*, const char*>>{
           {"0500", "Balance"}, {"0600", "Balance"}, {"8000", "ProfitLoss"}}) {
    auth.api().exec(std::string("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                                "('acme', '") + id + "', 'rekening', '" + type + "')");
  }
  const auto stored = [&](const std::string& company) {
    return auth.text("SELECT COALESCE(MAX(value), '-') FROM settings WHERE company_id = ? AND key = ?",
                     {company, std::string("capital_account")});
  };
  struct Case {
    const char* company;
    const char* value;
    int status;
    const char* error;
    const char* after;  // the company's own stored value, "-" for none
  };
  const Case cases[] = {
      {"acme", "0500", 200, nullptr, "0500"},
      {"acme", "8000", 400, "error.settings.capital_account_not_balance|account=8000", "0500"},
      {"acme", "9999", 400, "error.settings.capital_account_not_in_chart|account=9999", "0500"},
      // Trimmed as account ids are elsewhere.
      {"acme", " 0600 ", 200, nullptr, "0600"},
      {"acme", " 9999 ", 400, "error.settings.capital_account_not_in_chart|account=9999", "0600"},
      // A value is named whole, whatever it holds: it cannot end its
      // parameter or name another.
      {"acme", "X&account=0500", 400, "error.settings.capital_account_not_in_chart|account=X&account=0500", "0600"},
      {"acme", "9%26|=9", 400, "error.settings.capital_account_not_in_chart|account=9%26|=9", "0600"},
      // An empty value clears the company's own: it follows the installation's.
      {"acme", "", 200, nullptr, "-"},
      {"acme", "0600", 200, nullptr, "0600"},
      {"acme", "  ", 200, nullptr, "-"},
      // The installation's value serves charts "default" does not hold: it
      // is judged where it is used, against each company's chart.
      {"default", "99997", 200, nullptr, "99997"},
      {"default", " 0500 ", 200, nullptr, "0500"},
      {"default", "05999", 200, nullptr, "05999"},
      {"default", "", 200, nullptr, "-"},
      {"default", "99997", 200, nullptr, "99997"},
  };
  const auto admin = auth.admin_session();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.company) + " '" + c.value + "'");
    const auto r = auth.client().post_json("/api/v1/settings/",
                                           {{"company_id", c.company}, {"key", "capital_account"}, {"value", c.value}},
                                           std::string(c.company) == "default" ? admin : clerk);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.error) {
      // The key and its account beside a sentence that names the account.
      const std::string error = c.error;
      const std::string account = error.substr(error.find("account=") + 8);
      EXPECT_EQ(r.json()["error_key"], error.substr(0, error.find('|'))) << r.body;
      EXPECT_EQ(r.json()["error_params"], Json({{"account", account}})) << r.body;
      EXPECT_EQ(r.json()["error"].get<std::string>().find("error."), std::string::npos) << r.body;
      EXPECT_EQ(r.json()["error"].get<std::string>().rfind("Account " + account + " ", 0), 0u) << r.body;
    }
    EXPECT_EQ(stored(c.company), c.after);
  }
  // acme has none of its own: it reads the installation's.
  const auto read = auth.client().get("/api/v1/settings/?key=capital_account&company_id=acme", clerk);
  EXPECT_EQ(read.json()["value"], "99997") << read.body;
}
