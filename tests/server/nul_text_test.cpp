// A NUL character inside a JSON text is refused where the body is read, on
// every route alike, before anything is stored.
#include <gtest/gtest.h>

#include <string>

#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;

TEST(NulInJsonText, IsRefusedBeforeAnythingIsStored) {
  ApiHarness api;
  api.add_companies_with_groups({"acme"});
  const std::string admin = api.add_user("admin", {{"default", "Admin"}});
  auto headers = api.session_headers(admin, true);

  struct Case {
    std::string target;
    std::string body;
    std::string table;
  };
  const Case cases[] = {
      {"/api/v1/relations",
       R"({"company_id":"acme","id":"R1","name":"Ac\u0000me","tax_registration_country":"NL",)"
       R"("street_address":{"street":"x","city":"x","postal_code":"x","country":"NL"},"bank_accounts":[]})",
       "relations"},
      {"/api/v1/journals", R"({"company_id":"acme","id":"M\u0000","description":"Memo","journal_type":"Memorial"})",
       "journals"},
      {"/api/v1/ledger",
       R"({"company_id":"acme","id":"1000","description":"Kas","account_type":"Balance","extra":"\u0000"})",
       "ledger_accounts"},
  };
  for (const auto& c : cases) {
    const auto r = api.client().request("POST", c.target, c.body, headers);
    EXPECT_EQ(r.status, 400) << c.target << " " << r.body;
    EXPECT_NE(r.body.find("NUL character (\\u0000) is not allowed in a string"), std::string::npos) << r.body;
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM " + c.table + " WHERE company_id = 'acme'"), 0) << c.table;
  }
  // The same text without the NUL is taken.
  const auto ok = api.client().request(
      "POST", "/api/v1/journals", R"({"company_id":"acme","id":"M","description":"Ac\u00e9me","journal_type":"Memorial"})",
      headers);
  EXPECT_EQ(ok.status, 200) << ok.body;
}
