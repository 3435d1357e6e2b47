// VAT codes, their dated rates and the filing status of returns through a
// real server: scales kept, text order, the cascade of a code's rates, the
// rate in force on a day, filings per year, and the rights each write takes.
#include <gtest/gtest.h>

#include "vat_world.hpp"

using namespace morvinta;
using namespace morvinta::vat_test;

namespace {

// Each test gets its own instance of this fixture, and with it its own VatWorld member. The
// helpers return the server's answer without checking it, so a test can use them for refused
// requests as well as accepted ones.
struct Codes : ::testing::Test {
  VatWorld w;

  // The rate travels as text, so "21.00" and "9" reach the server with the decimals they were
  // written with. The description is built from the id, which the listing test relies on when it
  // expects "Code 21".
  HttpResult add_code(const std::string& id, const std::string& rate, const std::string& who = "") {
    return w.post("/api/v1/vat/codes?company_id=acme",
                  {{"company_id", "acme"}, {"id", id}, {"description", "Code " + id}, {"rate", rate}}, who);
  }
  // Leaving out the last argument sends valid_to as JSON null, which makes a period without an
  // end.
  HttpResult add_rate(const std::string& code, const std::string& rate, const std::string& from,
                      const Json& to = nullptr) {
    return w.post("/api/v1/vat/rates?company_id=acme", {{"company_id", "acme"},
                                                        {"vat_code_id", code},
                                                        {"rate", rate},
                                                        {"valid_from", from},
                                                        {"valid_to", to}});
  }
  // Returns the raw body, so the comparisons also cover the order of the fields and whether
  // valid_to is present at all.
  std::string effective(const std::string& code, const std::string& date) {
    return w.get("/api/v1/vat/rates/effective?company_id=acme&vat_code_id=" + code + "&date=" + date).body;
  }
};

TEST_F(Codes, CodesKeepTheirScaleAndListInTextOrder) {
  // Created as 21, 9, 0 and listed back as 0, 21, 9. Sorting by value would give 0, 9, 21, so
  // these three ids tell text order from both number order and order of entry.
  for (const auto& [id, rate] : {std::pair{"21", "21.00"}, {"9", "9"}, {"0", "0"}}) {
    const auto r = add_code(id, rate);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"status":"created"})");
  }
  const auto listed = w.get("/api/v1/vat/codes?company_id=acme").json();
  // Stops the test on a wrong size, because the indexes below need three entries.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["id"], "0");
  // Comparing the whole row as text pins the rate as the string "21.00" and shows that accounts
  // left out on create come back as null.
  EXPECT_EQ(listed[1].dump(), R"({"company_id":"acme","description":"Code 21","id":"21","rate":"21.00",)"
                              R"("to_claim_account_id":null,"to_pay_account_id":null})");
  EXPECT_EQ(listed[2]["id"], "9");
  // The rate is written differently from the stored "21.00", yet the id alone makes it a
  // duplicate.
  EXPECT_EQ(add_code("21", "21").json()["error_key"], "error.already_exists");
  EXPECT_EQ(w.api.client().request("PUT", "/api/v1/vat/codes?company_id=acme", "{}", w.as(w.keeper)).status, 405);
  EXPECT_EQ(w.get("/api/v1/vat/codes/update?company_id=acme").status, 405);

  // "9" and "9.00" are equal as numbers, so only a stored text taken from the update gives the
  // value read back below.
  const auto changed = w.send("PUT", "/api/v1/vat/codes/update?company_id=acme",
                              {{"company_id", "acme"}, {"id", "9"}, {"description", "Laag"}, {"rate", "9.00"},
                               {"to_pay_account_id", "15020"}});
  EXPECT_EQ(changed.body, R"({"status":"updated"})");
  EXPECT_EQ(w.text("SELECT rate || '/' || to_pay_account_id FROM vat_codes WHERE company_id = 'acme' AND id = '9'"),
            "9.00/15020");
}

// A code's VAT accounts are where a bulk change of the code moves lines:
// an account the company's chart lacks is refused on create and change,
// in either field, and the stored codes stay as they were.
TEST_F(Codes, ACodeNamingAnAccountOutsideTheChartIsRefused) {
  w.add_account("beta", "15997");  // another company's account is no account of acme's
  // V21 starts with 15010 and 15200, while the bodies below carry 15020 and 15220. Even a partly
  // applied change would therefore show in the closing query.
  ASSERT_EQ(w.post("/api/v1/vat/codes?company_id=acme", {{"company_id", "acme"}, {"id", "V21"}, {"description", "Hoog"},
                                                          {"rate", "21"}, {"to_pay_account_id", "15010"},
                                                          {"to_claim_account_id", "15200"}})
                .status,
            200);
  // 15997 was added to beta only, so that case fails if the account lookup ignores the company.
  // 15998 is added to neither company here.
  const struct {
    const char* method;
    const char* path;
    const char* field;
    const char* account;
  } cases[] = {
      {"POST", "/api/v1/vat/codes?company_id=acme", "to_claim_account_id", "15998"},
      {"POST", "/api/v1/vat/codes?company_id=acme", "to_pay_account_id", "15998"},
      {"POST", "/api/v1/vat/codes?company_id=acme", "to_claim_account_id", "15997"},
      {"PUT", "/api/v1/vat/codes/update?company_id=acme", "to_claim_account_id", "15998"},
      {"PUT", "/api/v1/vat/codes/update?company_id=acme", "to_pay_account_id", "15998"},
  };
  for (const auto& c : cases) {
    const auto before = w.state("acme");
    // A create uses the new id VHALF and a change uses the existing V21, so neither a duplicate
    // nor a missing code can be the cause of the refusal.
    Json body{{"company_id", "acme"}, {"id", std::string(c.method) == "POST" ? "VHALF" : "V21"},
              {"description", "Half"}, {"rate", "10.5"}, {"to_pay_account_id", "15020"},
              {"to_claim_account_id", "15220"}};
    // Replaces just one of the two accounts, leaving the other as it was, so each case tests a
    // single field.
    body[c.field] = c.account;
    const auto r = w.send(c.method, c.path, body);
    EXPECT_EQ(r.status, 404) << c.method << " " << c.field << " " << r.body;
    // A missing code also answers 404, with the entity VatCode, so the status alone would not show
    // that the account was the reason.
    EXPECT_EQ(r.json()["error_params"], (Json{{"entity", "LedgerAccount"}, {"id", c.account}})) << r.body;
    EXPECT_EQ(w.state("acme"), before) << c.method << " " << c.field;
  }
  EXPECT_EQ(w.text("SELECT group_concat(id || ':' || to_pay_account_id || '/' || to_claim_account_id) FROM vat_codes "
                   "WHERE company_id = 'acme'"),
            "V21:15010/15200");
}

TEST_F(Codes, DeletingACodeDropsItsRates) {
  ASSERT_EQ(add_code("21", "21.00").status, 200);
  ASSERT_EQ(add_rate("21", "19", "2019-01-01").status, 200);
  // Proves the rate was stored; without this the zero after the deletion would say nothing about
  // the cascade.
  ASSERT_EQ(w.count("SELECT COUNT(*) FROM vat_rate_periods WHERE company_id = 'acme'"), 1);
  EXPECT_EQ(w.del("/api/v1/vat/codes/delete?company_id=acme&id=21").body, R"({"status":"deleted"})");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM vat_rate_periods WHERE company_id = 'acme'"), 0);
  const auto again = w.del("/api/v1/vat/codes/delete?company_id=acme&id=21");
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.json()["error_params"]["entity"], "VatCode");
  // A rate for a code the company does not have breaks the key.
  const auto orphan = add_rate("21", "9", "2024-01-01");
  EXPECT_EQ(orphan.status, 400) << orphan.body;
  EXPECT_EQ(orphan.json()["error_key"], "error.invalid_reference");
}

TEST_F(Codes, TheLatestStartingCoveringPeriodWins) {
  ASSERT_EQ(add_code("9", "9.00").status, 200);
  ASSERT_EQ(add_rate("9", "6", "2019-01-01").status, 200);
  ASSERT_EQ(add_rate("9", "0.00", "2020-01-01", "2020-06-30").status, 200);
  // Both ends of a period count: 2020-06-30 still gives 0.00, and a day later the open period from
  // 2019 applies again with 6. Before any period starts, the code's own 9.00 is returned, with
  // "fallback" as valid_from and no valid_to field.
  const struct {
    const char* date;
    const char* answer;
  } cases[] = {
      {"2020-03-01", R"({"vat_code_id":"9","date":"2020-03-01","rate":"0.00","valid_from":"2020-01-01","valid_to":"2020-06-30"})"},
      {"2020-06-30", R"({"vat_code_id":"9","date":"2020-06-30","rate":"0.00","valid_from":"2020-01-01","valid_to":"2020-06-30"})"},
      {"2020-07-01", R"({"vat_code_id":"9","date":"2020-07-01","rate":"6","valid_from":"2019-01-01","valid_to":null})"},
      {"2018-12-31", R"({"vat_code_id":"9","date":"2018-12-31","rate":"9.00","valid_from":"fallback"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(effective("9", c.date), c.answer) << c.date;
  const auto listed = w.get("/api/v1/vat/rates?company_id=acme&vat_code_id=9").json()["items"];
  ASSERT_EQ(listed.size(), 2u);
  // The later start is listed first, so the deletion below removes the 2020 period through
  // listed[0].
  EXPECT_EQ(listed[0]["valid_from"], "2020-01-01");
  // An empty code filter matches nothing, whereas leaving the parameter out, as in the last check,
  // lists the company's rates.
  EXPECT_EQ(w.get("/api/v1/vat/rates?company_id=acme&vat_code_id=").json()["items"].size(), 0u);
  // The fallback needs an existing code to take its rate from, so an unknown code is an error.
  const auto unknown = w.get("/api/v1/vat/rates/effective?company_id=acme&vat_code_id=X&date=2024-01-01");
  EXPECT_EQ(unknown.status, 404);

  const auto id = std::to_string(listed[0]["id"].get<std::int64_t>());
  EXPECT_EQ(w.del("/api/v1/vat/rates/delete?company_id=acme&id=" + id).body, R"({"status":"deleted"})");
  EXPECT_EQ(w.get("/api/v1/vat/rates?company_id=acme").json()["items"].size(), 1u);
}

TEST_F(Codes, FilingsListPerTypeThenNumber) {
  // Filed in mixed order on purpose. Months 10 and 2 show that numbers sort by value, since as
  // text "10" would come before "2".
  for (const auto& [type, number] : {std::pair{"year", 1}, {"month", 10}, {"quarter", 1}, {"month", 2}}) {
    const auto r = w.post("/api/v1/vat/return-status?company_id=acme",
                          {{"company_id", "acme"}, {"fiscal_year", 2025}, {"period_type", type},
                           {"period_number", number}, {"reference", "ref"}, {"rubrieken", {{"r5g", 1250.50}}}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"status":"filed"})");
  }
  const auto listed = w.get("/api/v1/vat/return-status?company_id=acme&fiscal_year=2025").json();
  EXPECT_EQ(listed["fiscal_year"], 2025);
  std::string order;
  for (const auto& row : listed["filed"]) {
    order += row["period_type"].get<std::string>() + std::to_string(row["period_number"].get<int>()) + " ";
  }
  EXPECT_EQ(order, "month2 month10 quarter1 year1 ");
  // The request body names no filer; the server fills in the user who made the call.
  EXPECT_EQ(listed["filed"][0]["filed_by"], w.keeper);
  // Unlike the rates, this amount is sent as a JSON number, so 1250.50 comes back as 1250.5.
  EXPECT_EQ(listed["filed"][0]["rubrieken"].dump(), R"({"r5g":1250.5})");

  // Period types are case-sensitive: "quarter" with number 1 was accepted above.
  const auto bad = w.post("/api/v1/vat/return-status?company_id=acme",
                          {{"company_id", "acme"}, {"fiscal_year", 2025}, {"period_type", "Quarter"}, {"period_number", 1}});
  EXPECT_EQ(bad.json()["error_key"], "error.invalid_period_type");

  // Whoever may mark a return filed may withdraw the mark.
  const auto withdrawn =
      w.del("/api/v1/vat/return-status?company_id=acme&fiscal_year=2025&period_type=month&period_number=2");
  EXPECT_EQ(withdrawn.body, R"({"status":"unmarked"})");
  // Four returns were filed, the refused one added no row and one was withdrawn, which leaves
  // three.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM vat_return_status WHERE company_id = 'acme'"), 3);
}

TEST_F(Codes, WritesTakeTheLedgerRightInTheCompanyActedOn) {
  const auto client = w.api.add_user("client", {{"acme", "Klant"}}, {"acme"});
  ASSERT_EQ(add_code("21", "21.00").status, 200);
  // Taken after code 21 exists, so the final comparison also catches a change or deletion of that
  // code.
  const std::string before = w.state("acme");
  const struct {
    std::string method, path;
    Json body;
  } writes[] = {
      {"POST", "/api/v1/vat/codes?company_id=acme", {{"company_id", "acme"}, {"id", "9"}, {"description", "x"}, {"rate", "9"}}},
      {"PUT", "/api/v1/vat/codes/update?company_id=acme", {{"company_id", "acme"}, {"id", "21"}, {"description", "x"}, {"rate", "1"}}},
      {"DELETE", "/api/v1/vat/codes/delete?company_id=acme&id=21", nullptr},
      {"POST", "/api/v1/vat/rates?company_id=acme", {{"company_id", "acme"}, {"vat_code_id", "21"}, {"rate", "1"}, {"valid_from", "2024-01-01"}}},
      {"DELETE", "/api/v1/vat/rates/delete?company_id=acme&id=1", nullptr},
      {"POST", "/api/v1/vat/return-status?company_id=acme", {{"company_id", "acme"}, {"fiscal_year", 2024}, {"period_type", "year"}, {"period_number", 1}}},
  };
  for (const auto& write : writes) {
    // A null body marks the DELETE cases, which are sent with an empty body instead of JSON.
    const auto r = write.body.is_null() ? w.api.client().request(write.method, write.path, "", w.as(client))
                                        : w.send(write.method, write.path, write.body, client);
    // A missing right answers 400 with its own key, unlike the 403 for a foreign company below.
    // The rate deletion names id 1 though this test adds no rate, so the right has to be checked
    // before the row is looked up.
    EXPECT_EQ(r.status, 400) << write.method << " " << write.path << " " << r.body;
    EXPECT_EQ(r.json()["error_key"], "error.permission_denied") << write.path;
  }
  // A body naming a company the caller may not use.
  const auto other = w.post("/api/v1/vat/codes?company_id=acme",
                            {{"company_id", "beta"}, {"id", "9"}, {"description", "x"}, {"rate", "9"}});
  // The URL names acme, where this caller may write, so the refusal shows that the company in the
  // body is checked too.
  EXPECT_EQ(other.status, 403);
  EXPECT_EQ(w.state("acme"), before);
  EXPECT_EQ(w.state("beta").find("vat_codes:|"), std::string::npos);
}

}  // namespace
