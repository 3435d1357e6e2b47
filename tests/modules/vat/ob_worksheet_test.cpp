// The OB return worksheet and its rubriek mapping through a real server: a
// worked year on the general chart, the built-in mapping merged with stored
// rubrieken, settlement bookings, the year-end close, exact sums, KOR, and
// the refusals around the mapping.
#include <gtest/gtest.h>

#include "vat_world.hpp"

using namespace morvinta;
using namespace morvinta::vat_test;

namespace {

const char* const kBoxes[] = {"r1a_rev", "r1a_vat", "r1b_rev", "r1b_vat", "r1e_rev", "r2a_vat",
                              "r3a_rev", "r3b_rev", "r3c_vat", "r3d_vat", "r5b_vat", "r5d_kor",
                              "r5ef",    "r5a",     "r5c",     "r5g",     "rc",      "afdracht"};

struct Worksheet : ::testing::Test {
  VatWorld w;

  HttpResult sheet(int from = 1, int to = 12, const std::string& company = "acme") {
    return w.get("/api/v1/vat/ob-worksheet?company_id=" + company + "&fiscal_year=2024&from_period=" +
                 std::to_string(from) + "&to_period=" + std::to_string(to));
  }
  // The boxes that are not 0.0, as "key=value" in the answer's order.
  std::string nonzero(const HttpResult& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    std::string out;
    const auto parsed = nlohmann::ordered_json::parse(r.body);
    for (const auto& [key, value] : parsed.items()) {
      if (key == "kor_enabled") continue;
      if (value.get<double>() != 0.0) out += (out.empty() ? "" : " ") + key + "=" + value.dump();
    }
    return out;
  }
  void worked_year() {
    w.book("acme", 2024, 6, {{"11000", "1210.00", D}, {"80000", "1000.00", C}, {"15010", "210.00", C}});
    w.book("acme", 2024, 6, {{"40000", "400.00", D}, {"15200", "84.00", D}, {"11000", "484.00", C}});
  }
};

constexpr const char* kWorkedYear = "r1a_rev=1000.0 r1a_vat=210.0 r5b_vat=84.0 r5a=210.0 r5c=126.0 r5g=126.0";

TEST_F(Worksheet, WorkedYearFillsTheBoxesInTheReturnsOrderWithKorLast) {
  worked_year();
  const auto r = sheet();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(nonzero(r), kWorkedYear);
  std::vector<std::string> keys;
  const auto parsed = nlohmann::ordered_json::parse(r.body);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  std::vector<std::string> expected(std::begin(kBoxes), std::end(kBoxes));
  expected.push_back("kor_enabled");
  EXPECT_EQ(keys, expected);
  EXPECT_NE(r.body.find("\"r1a_rev\":1000.0"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\"r1b_rev\":0.0"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\"kor_enabled\":false}"), std::string::npos) << r.body;
}

TEST_F(Worksheet, SavingOneRubriekReplacesOnlyThatRubriek) {
  worked_year();
  auto saved = w.post("/api/v1/vat/ob-mapping?company_id=acme",
                      {{"company_id", "acme"}, {"rubriek", "r3b_revenue"}, {"account_ids", {"80003"}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body, R"({"status":"saved","rubriek":"r3b_revenue","accounts":1})");
  EXPECT_EQ(nonzero(sheet()), kWorkedYear);

  // A company rubriek of its own replaces the built-in list; [] brings it back.
  saved = w.post("/api/v1/vat/ob-mapping?company_id=acme",
                 {{"company_id", "acme"}, {"rubriek", "r1a_revenue"}, {"account_ids", {"80001"}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(nonzero(sheet()), "r1a_vat=210.0 r5b_vat=84.0 r5a=210.0 r5c=126.0 r5g=126.0");
  saved = w.post("/api/v1/vat/ob-mapping?company_id=acme",
                 {{"company_id", "acme"}, {"rubriek", "r1a_revenue"}, {"account_ids", Json::array()}});
  EXPECT_EQ(saved.body, R"({"status":"saved","rubriek":"r1a_revenue","accounts":0})");
  EXPECT_EQ(nonzero(sheet()), kWorkedYear);

  // The listing holds stored rows only.
  const auto listed = w.get("/api/v1/vat/ob-mapping?company_id=acme");
  EXPECT_EQ(listed.body, R"({"items":[{"rubriek":"r3b_revenue","account_ids":["80003"],"description":""}]})");
}

TEST_F(Worksheet, AnAccountTheCompanyMapsCountsInItsRubriekAlone) {
  worked_year();
  // Services bought with the VAT shifted onto the buyer: 15620 is box 2a built in.
  w.book("acme", 2024, 6, {{"40000", "500.00", D}, {"15200", "105.00", D}, {"15620", "105.00", C},
                           {"16000", "500.00", C}});
  w.book("acme", 2024, 6, {{"11000", "109.00", D}, {"80001", "100.00", C}, {"15020", "9.00", C}});
  const std::string shifted = "r1a_rev=1000.0 r1a_vat=210.0 r1b_rev=100.0 r1b_vat=9.0 ";
  EXPECT_EQ(nonzero(sheet()), shifted + "r2a_vat=105.0 r5b_vat=189.0 r5a=324.0 r5c=135.0 r5g=135.0");
  const auto save = [&](const char* rubriek, const Json& accounts) {
    const auto r = w.post("/api/v1/vat/ob-mapping?company_id=acme",
                          {{"company_id", "acme"}, {"rubriek", rubriek}, {"account_ids", accounts}});
    ASSERT_EQ(r.status, 200) << r.body;
  };
  // Mapped into box 3d it leaves box 2a: counted once, and every other box
  // keeps its built-in accounts.
  save("r3d_vat", {"15620"});
  EXPECT_EQ(nonzero(sheet()), shifted + "r3d_vat=105.0 r5b_vat=189.0 r5a=324.0 r5c=135.0 r5g=135.0");
  // Mapped under a name that feeds no box, it is in no box at all.
  save("r3d_vat", Json::array());
  save("eigen_rubriek", {"15620"});
  EXPECT_EQ(nonzero(sheet()), shifted + "r5b_vat=189.0 r5a=219.0 r5c=30.0 r5g=30.0");
  // An account moved into another stored rubriek leaves its built-in one.
  save("r1a_vat", {"15010", "15020"});
  EXPECT_EQ(nonzero(sheet()), "r1a_rev=1000.0 r1a_vat=219.0 r1b_rev=100.0 r5b_vat=189.0 r5a=219.0 r5c=30.0 r5g=30.0");
}

TEST_F(Worksheet, AnAccountStandsInOneRubriekAndCountsOnce) {
  worked_year();
  const auto save = [&](const char* rubriek, const Json& accounts) {
    return w.post("/api/v1/vat/ob-mapping?company_id=acme",
                  {{"company_id", "acme"}, {"rubriek", rubriek}, {"account_ids", accounts}});
  };
  ASSERT_EQ(save("r1a_vat", {"15010"}).status, 200);
  // Saving its own rubriek again is no conflict.
  ASSERT_EQ(save("r1a_vat", {"15010", "15030"}).status, 200);
  const std::string before = w.state("acme");
  const auto refused = save("r1b_vat", {"15020", "15010"});
  EXPECT_EQ(refused.status, 409) << refused.body;
  EXPECT_EQ(refused.json()["error_key"], "error.already_exists");
  EXPECT_EQ(refused.json()["error_params"]["id"], "15010");
  EXPECT_EQ(refused.json()["error_params"]["entity"], "Account in rubriek r1a_vat");
  EXPECT_EQ(w.state("acme"), before);
  EXPECT_EQ(nonzero(sheet()), kWorkedYear);
  // Moved by taking it out of its rubriek first.
  ASSERT_EQ(save("r1a_vat", {"15030"}).status, 200);
  ASSERT_EQ(save("r1b_vat", {"15010"}).status, 200);
  EXPECT_EQ(nonzero(sheet()), "r1a_rev=1000.0 r1b_vat=210.0 r5b_vat=84.0 r5a=210.0 r5c=126.0 r5g=126.0");

  // Rows that hold an account twice, as written before the rule, make no
  // worksheet at all rather than one that declares it twice.
  w.api.exec("INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id) VALUES ('acme', 'r2a_vat', '15010')");
  const auto twice = sheet();
  EXPECT_EQ(twice.status, 409) << twice.body;
  EXPECT_EQ(twice.json()["error_params"]["entity"], "Account in rubrieken r1b_vat and r2a_vat");
}

TEST_F(Worksheet, BoxesKeepTheirSignAndTheTotalIsWhatTheVatAccountsMoved) {
  // Quarter 1: only credit notes, one sent (turnover and VAT back) and one
  // received (input VAT back). Quarter 2: input VAT reversed.
  w.book("acme", 2024, 2, {{"80000", "200.00", D}, {"15010", "42.00", D}, {"11000", "242.00", C}});
  w.book("acme", 2024, 3, {{"45100", "100.00", C}, {"15200", "21.00", C}, {"16000", "121.00", D}});
  w.book("acme", 2024, 5, {{"40000", "63.00", D}, {"15200", "63.00", C}});
  const struct {
    int from, to;
    const char* boxes;
    const char* vat_accounts_to;  // the trial balance date closing the quarter
  } cases[] = {
      {1, 3, "r1a_rev=-200.0 r1a_vat=-42.0 r5b_vat=-21.0 r5a=-42.0 r5c=-21.0 r5g=-21.0", "2024-03-31"},
      {4, 6, "r5b_vat=-63.0 r5c=63.0 r5g=63.0", "2024-06-30"},
  };
  core::Decimal earlier;  // the VAT accounts' movement before the quarter
  for (const auto& c : cases) {
    const auto r = sheet(c.from, c.to);
    EXPECT_EQ(nonzero(r), c.boxes) << c.from;
    // The VAT accounts as the ledger reads them: credit is owed.
    const auto trial = w.get("/api/v1/reports/trial-balance?company_id=acme&fiscal_year=2024&date=" +
                             std::string(c.vat_accounts_to));
    ASSERT_EQ(trial.status, 200) << trial.body;
    const Json lines = trial.json()["lines"];
    core::Decimal owed;
    for (const auto& line : lines) {
      const std::string id = line["account_id"];
      if (id.rfind("15", 0) == 0) owed -= core::Decimal::parse(line["balance"].get<std::string>());
    }
    EXPECT_EQ(core::Decimal::parse(nlohmann::json::parse(r.body)["r5g"].dump()), owed - earlier) << c.from;
    earlier = owed;
  }
}

TEST_F(Worksheet, YearEndCloseLeavesTheReturnAsItWas) {
  worked_year();
  // A year is made before it is closed.
  ASSERT_EQ(w.api.client().request("POST", "/api/v1/periods?company_id=acme&year=2024", "", w.as(w.keeper)).status, 200);
  const auto closed = w.api.client().request("POST", "/api/v1/yearend/2024/close?company_id=acme", "", w.as(w.keeper));
  ASSERT_EQ(closed.status, 200) << closed.body;
  ASSERT_GT(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND fiscal_year = 2024"), 2);
  EXPECT_EQ(nonzero(sheet()), kWorkedYear);
}

TEST_F(Worksheet, SettlementBookingCountsOnlyInTheSettlementRubrieken) {
  worked_year();
  w.book("acme", 2024, 6, {{"15010", "210.00", D}, {"15690", "210.00", C}});
  EXPECT_EQ(nonzero(sheet()), std::string(kWorkedYear) + " afdracht=-210.0");
}

TEST_F(Worksheet, SumsAreExactAndOnlyPostedLinesInTheRangeCount) {
  w.book("acme", 2024, 3, {{"11000", "0.10", D}, {"80000", "0.10", C}});
  w.book("acme", 2024, 3, {{"11000", "0.20", D}, {"80000", "0.20", C}});
  const auto unposted = w.book("acme", 2024, 3, {{"11000", "500.00", D}, {"80000", "500.00", C}});
  w.api.exec("UPDATE transactions SET is_posted = 0 WHERE company_id = 'acme' AND id = " + std::to_string(unposted));
  w.book("acme", 2024, 7, {{"11000", "9.00", D}, {"80000", "9.00", C}});
  EXPECT_EQ(nonzero(sheet(1, 6)), "r1a_rev=0.3");
  EXPECT_EQ(nonzero(sheet(6, 1)), "");
  const auto beta = w.get("/api/v1/vat/ob-worksheet?company_id=beta&fiscal_year=2024&from_period=1&to_period=6",
                          w.admin);
  EXPECT_EQ(nonzero(beta), "");
}

TEST_F(Worksheet, SmallBusinessSchemeLowersTheTotal) {
  worked_year();
  w.add_account("acme", "15500");  // the scheme's reduction account, which the general chart lacks
  w.book("acme", 2024, 6, {{"15500", "300.00", C}, {"11000", "300.00", D}});
  EXPECT_EQ(nonzero(sheet()), kWorkedYear);  // scheme off: no reduction
  w.api.set_setting("acme", "kor_enabled", "true");
  const auto r = sheet();
  EXPECT_EQ(nonzero(r), "r1a_rev=1000.0 r1a_vat=210.0 r5b_vat=84.0 r5d_kor=300.0 r5a=210.0 r5c=126.0 r5g=-174.0");
  EXPECT_NE(r.body.find("\"kor_enabled\":true}"), std::string::npos);
}

TEST_F(Worksheet, AFailingMappingQueryIsAnErrorNotTheBuiltInMapping) {
  worked_year();
  w.api.exec("ALTER TABLE ob_rubriek_mapping RENAME TO ob_rubriek_mapping_gone");
  const auto r = sheet();
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(r.json()["error_key"], "error.storage");
}

TEST_F(Worksheet, MappingWritesTakeTheLedgerRightAndRefuseWithoutChange) {
  const Json body = {{"company_id", "acme"}, {"rubriek", "r1a_vat"}, {"account_ids", {"15010"}}};
  const std::string before = w.state("acme");
  const struct {
    std::string who;
    Json body;
    int status;
    std::string key;
  } cases[] = {
      {w.reader, body, 403, ""},  // read-only users write nothing
      {w.keeper, {{"company_id", "beta"}, {"rubriek", "r1a_vat"}, {"account_ids", {"15010"}}}, 403,
       "error.access_denied.company"},
      {w.keeper, {{"company_id", "acme"}, {"rubriek", "r1a_vat"}, {"account_ids", {"15010", "15010"}}}, 409,
       "error.already_exists"},
  };
  for (const auto& c : cases) {
    const auto r = w.post("/api/v1/vat/ob-mapping?company_id=acme", c.body, c.who);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.key.empty()) {
      EXPECT_TRUE(r.json()["error_key"] == c.key || r.json()["error"] == c.key) << r.body;
    }
  }
  EXPECT_EQ(w.state("acme"), before);
  // A member without the ledger right in the company.
  const auto clerk = w.api.add_user("clerk", {{"acme", "Klant"}}, {"acme"});
  const auto r = w.post("/api/v1/vat/ob-mapping?company_id=acme", body, clerk);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.json()["error_key"], "error.permission_denied");
  EXPECT_EQ(w.state("acme"), before);
}

}  // namespace
