// The configuration document out and back in, and the multi-year figures.
#include <gtest/gtest.h>

#include "world.hpp"

namespace morvinta::annual_report_test {
namespace {

// Company "acme" with two sections, a mapping, a text, a stakeholder with a
// profit share, an asset and a rule of its own.
struct Configured {
  // The order of the steps matters: the mapping needs the id of the revenue section, the profit
  // share needs the id of the stakeholder, and the export comes last so that the document holds
  // all of them. Each test that builds this struct starts from its own world, so ids and counts
  // don't carry over between tests.
  Configured() {
    revenue = w.section("acme", "pl_revenue", "Omzet");
    w.section("acme", "balance_assets", "Vaste activa");
    w.ok(w.send("POST", url("/sections/accounts"),
                Json{{"company_id", "acme"}, {"section_id", revenue}, {"account_id", "8000"}, {"sub_label", "Verkoop"}}));
    w.ok(w.send("POST", url("/texts"), Json{{"company_id", "acme"}, {"key", "legal_form"}, {"value", "VOF"}}));
    partner = w.ok(w.send("POST", url("/stakeholders"), Json{{"company_id", "acme"}, {"name", "Jan"}}))["id"];
    // The row is written straight into the table, with the id from the previous answer spliced
    // into the SQL. Its 60 percent belongs to 2024 alone and is separate from the share on the
    // stakeholder itself, which the export gives as 100.00.
    w.api.exec("INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, share_pct) VALUES ('acme', '" +
               partner + "', 2024, '60')");
    asset = w.ok(w.send("POST", url("/fixed-assets"),
                        Json{{"company_id", "acme"}, {"description", "Bus"}, {"purchase_date", "2024-01-01"},
                             {"purchase_price", "9000.00"}}))["id"];
    w.api.exec("INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, section_label) VALUES "
               "('company', 'acme', '80', 'any', 'Omzet')");
    document = w.ok(w.get(url("/config/export?company_id=acme")));
  }
  // The company goes into the query as well as the body. A body without company_id gets "acme" in
  // the query, so a test that leaves it out for another company has to call send itself.
  harness::HttpResult import(const Json& body, const std::string& user = "") {
    return w.send("POST", url("/config/import?company_id=" + body.value("company_id", std::string("acme"))), body, user);
  }
  World w;
  std::int64_t revenue = 0;
  std::string partner, asset;
  Json document;
};

TEST(ConfigExport, DocumentShape) {
  Configured c;
  const Json& d = c.document;
  std::vector<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  // Comparing vectors makes the order of the keys part of the check, not just their presence. It
  // works because Json keeps keys in the order of insertion; a sorting type would put
  // exclusion_rules first.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "exported_at", "source_company_id", "include_global_rules",
                                            "sections", "section_accounts", "texts", "stakeholders", "profit_shares",
                                            "fixed_assets", "suggestion_rules", "exclusion_rules"}));
  // The moment of export differs per run, so only the UTC offset in the text is checked.
  EXPECT_NE(d["exported_at"].get<std::string>().find("+00:00"), std::string::npos);
  // The document carries the section's id in the exporting company, with the label next to it. An
  // import has to translate that id, because the section gets another one where it lands.
  EXPECT_EQ(d["section_accounts"][0]["section_local_id"], c.revenue);
  EXPECT_EQ(d["section_accounts"][0]["section_label"], "Omzet");
  EXPECT_EQ(d["sections"][0]["show_detail"], true);
  EXPECT_EQ(d["stakeholders"][0]["share_pct"], "100.00");
  // The asset was posted without a residual value, and the export writes that as the text "0"
  // rather than leaving the key out or giving null.
  EXPECT_EQ(d["fixed_assets"][0]["residual_value"], "0");
  EXPECT_EQ(d["suggestion_rules"].size(), 1u);
  // By default only the company's own rule comes along, hence exactly one above. With the flag the
  // global rules join it, and "more than one" keeps the test independent of how many of those a
  // world has. The flag takes "true", while "yes" is refused with 400 instead of being read as
  // false.
  const auto with_global = c.w.ok(c.w.get(url("/config/export?company_id=acme&include_global_rules=true")));
  EXPECT_GT(with_global["suggestion_rules"].size(), 1u);
  EXPECT_EQ(c.w.get(url("/config/export?company_id=acme&include_global_rules=yes")).status, 400);
}

// Replacing a company with its own export renews the ids of sections and stakeholders, so whatever
// refers to them has to follow. The test reads the new ids first and then checks the mapping and
// the profit share against them.
TEST(ConfigImport, ReplaceIntoTheSameCompanyRenewsIds) {
  Configured c;
  const auto r = c.import(Json{{"company_id", "acme"}, {"mode", "replace"}, {"data", c.document}});
  EXPECT_EQ(c.w.ok(r).dump(), R"({"status":"imported","target_company_id":"acme","mode":"replace"})");
  // A missing section gives an empty text, on which stoll throws, so the test can't go on with a
  // made-up id.
  const std::int64_t revenue = std::stoll(c.w.text("SELECT id FROM annual_report_sections WHERE label = 'Omzet'"));
  EXPECT_NE(revenue, c.revenue);
  // Id and sub label are joined into one text, so one comparison proves that the mapping points to
  // the new section and kept its label: with new id 7 it reads "7Verkoop".
  EXPECT_EQ(c.w.text("SELECT section_id || sub_label FROM annual_report_section_accounts WHERE account_id = '8000'"),
            std::to_string(revenue) + "Verkoop");
  const std::string partner = c.w.text("SELECT id FROM stakeholders WHERE name = 'Jan'");
  EXPECT_NE(partner, c.partner);
  EXPECT_EQ(partner.size(), 36u);
  EXPECT_EQ(c.w.text("SELECT stakeholder_id FROM partner_profit_shares"), partner);
  // Unlike sections and stakeholders, the asset keeps its id when it returns to the company it
  // came from.
  EXPECT_EQ(c.w.text("SELECT id FROM fixed_assets"), c.asset);
  // One rule and two sections, as before the import: the old rows made way for the new ones
  // instead of standing beside them.
  EXPECT_EQ(c.w.count("SELECT COUNT(*) FROM account_suggestion_rules WHERE scope = 'company'"), 1);
  EXPECT_EQ(c.w.count("SELECT COUNT(*) FROM annual_report_sections"), 2);
}

// The asset's id is still in use at acme when the document goes to beta, so beta's copy must get
// an id of its own. The three counts on fixed_assets prove this together: beta has one asset, acme
// still has the original id, and beta doesn't have that id.
TEST(ConfigImport, IntoAnotherCompanyWhileTheSourceKeepsItsAssets) {
  Configured c;
  c.w.ok(c.import(Json{{"company_id", "beta"}, {"mode", "replace"}, {"data", c.document}}));
  EXPECT_EQ(c.w.count("SELECT COUNT(*) FROM fixed_assets WHERE company_id = 'beta'"), 1);
  EXPECT_EQ(c.w.count("SELECT COUNT(*) FROM fixed_assets WHERE company_id = 'acme' AND id = '" + c.asset + "'"), 1);
  EXPECT_EQ(c.w.count("SELECT COUNT(*) FROM fixed_assets WHERE company_id = 'beta' AND id = '" + c.asset + "'"), 0);
  EXPECT_EQ(c.w.count("SELECT COUNT(*) FROM annual_report_section_accounts WHERE company_id = 'beta'"), 1);
  // Merging the same document again changes no section, stakeholder or asset.
  c.w.ok(c.import(Json{{"company_id", "beta"}, {"data", c.document}}));
  // The counts equal those after the first import, although the ids in the document are those of
  // acme and not of the rows beta holds by now.
  EXPECT_EQ(c.w.count("SELECT COUNT(*) FROM annual_report_sections WHERE company_id = 'beta'"), 2);
  EXPECT_EQ(c.w.count("SELECT COUNT(*) FROM stakeholders WHERE company_id = 'beta'"), 1);
  EXPECT_EQ(c.w.count("SELECT COUNT(*) FROM fixed_assets WHERE company_id = 'beta'"), 1);
}

// Each refused import must leave nothing behind, also when the faulty item comes after good ones
// or when the mode is replace, which would otherwise clear the old configuration first.
TEST(ConfigImport, RefusalsLeaveTheCompanyAsItWas) {
  Configured c;
  // Five row counts joined by slashes. They have no company filter, so rows left behind in beta
  // show up here just like rows lost from acme.
  const auto snapshot = [&] {
    return c.w.text("SELECT (SELECT COUNT(*) FROM annual_report_sections) || '/' || (SELECT COUNT(*) FROM stakeholders) "
                    "|| '/' || (SELECT COUNT(*) FROM fixed_assets) || '/' || (SELECT COUNT(*) FROM "
                    "account_suggestion_rules) || '/' || (SELECT COUNT(*) FROM annual_report_texts)");
  };
  const std::string before = snapshot();
  Json bad_asset = c.document;
  bad_asset["fixed_assets"][0]["purchase_date"] = "2024-13-01";
  Json bad_parent = c.document;
  // Only the second section loses its parent, so the message must name index 1 and quote an empty
  // value.
  bad_parent["sections"][1].erase("parent");
  Json foreign_partner = c.document;
  // The profit share stays in the document while its stakeholder is gone. The id does exist at
  // acme, but the import goes to beta, where it must count as not found.
  foreign_partner["stakeholders"] = Json::array();
  Json bad_rule = c.document;
  bad_rule["suggestion_rules"][0]["account_type"] = "Balans";
  struct Case {
    const char* name;
    Json body;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"replace with null", Json{{"company_id", "acme"}, {"mode", "replace"}, {"data", nullptr}}, 400,
       "error.annual_report.invalid_document"},
      {"replace with a list", Json{{"company_id", "acme"}, {"mode", "replace"}, {"data", Json::array()}}, 400,
       "error.annual_report.invalid_document"},
      {"bad asset date", Json{{"company_id", "acme"}, {"mode", "replace"}, {"data", bad_asset}}, 400,
       "fixed_assets[0]: Invalid date: 2024-13-01"},
      {"section without parent", Json{{"company_id", "acme"}, {"mode", "replace"}, {"data", bad_parent}}, 400,
       "sections[1]: Invalid parent '' (must be one of: balance_assets, balance_liabilities, pl_revenue, "
       "pl_cost_of_sales, pl_expenses, pl_financial, pl_tax)"},
      {"profit share of another company's stakeholder",
       Json{{"company_id", "beta"}, {"mode", "merge"}, {"data", foreign_partner}}, 404,
       "Stakeholder '" + c.partner + "' not found"},
      {"rule account type", Json{{"company_id", "acme"}, {"mode", "merge"}, {"data", bad_rule}}, 400,
       "suggestion_rules[0]: Invalid account_type 'Balans' (must be one of: Balance, ProfitLoss, any)"},
  };
  // All cases run in the same world. The snapshot after each one therefore also guarantees that
  // the next starts from the same state.
  for (const auto& k : cases) {
    const auto r = c.import(k.body);
    EXPECT_EQ(r.status, k.status) << k.name << ": " << r.body;
    EXPECT_EQ(error_text(r), k.error) << k.name;
    EXPECT_EQ(snapshot(), before) << k.name;
  }
  EXPECT_EQ(c.w.count("SELECT COUNT(*) FROM stakeholders WHERE company_id = 'beta'"), 0);
}

TEST(ConfigImport, GlobalRulesOnlyFromTheInstallationAdministrator) {
  Configured c;
  Json doc = c.document;
  doc["suggestion_rules"] = Json::array({Json{{"scope", "global"}, {"prefix", "a"}, {"section_label", "Leeg"}}});
  doc["exclusion_rules"] = Json::array({Json{{"scope", "global"}, {"match_type", "keyword"}, {"pattern", "a"}}});
  // The world may have global exclusion rules of its own, so the test compares with this count
  // rather than with zero.
  const std::int64_t before = c.w.count("SELECT COUNT(*) FROM account_exclusion_rules WHERE scope = 'global'");
  // For this user the import succeeds, yet the global rules in it are passed over without an
  // error. The same document from the default user does add them, which gives before + 1 below.
  c.w.ok(c.import(Json{{"company_id", "acme"}, {"data", doc}}, c.w.keeper));
  EXPECT_EQ(c.w.count("SELECT COUNT(*) FROM account_exclusion_rules WHERE scope = 'global'"), before);
  EXPECT_EQ(c.w.count("SELECT COUNT(*) FROM account_suggestion_rules WHERE prefix = 'a'"), 0);
  c.w.ok(c.import(Json{{"company_id", "acme"}, {"data", doc}}));
  EXPECT_EQ(c.w.count("SELECT COUNT(*) FROM account_exclusion_rules WHERE scope = 'global'"), before + 1);
  // Without company_id the document goes back where it came from.
  Json source = c.document;
  // The body has no company_id, so the target comes from source_company_id. The call bypasses
  // import, which would put "acme" in the query here.
  source["source_company_id"] = "beta";
  const auto r = c.w.send("POST", url("/config/import?company_id=beta"), Json{{"data", source}});
  EXPECT_EQ(c.w.ok(r)["target_company_id"], "beta");
}

// Four kinds of rows must stay out of the figures: a calculated section, a booking made with
// false, the closing entry of the year and an account without a section. Each has an amount or a
// place that would change an expected value if it were counted.
TEST(MultiYear, FiguresPerAreaOverTheYears) {
  World w;
  const std::int64_t revenue = w.section("acme", "pl_revenue", "Omzet");
  const std::int64_t cost = w.section("acme", "pl_cost_of_sales", "Inkoop");
  const std::int64_t expenses = w.section("acme", "pl_expenses", "Huur");
  w.ok(w.send("POST", url("/sections"), Json{{"company_id", "acme"}, {"parent", "pl_expenses"}, {"label", "Marge"},
                                             {"calculated", true}}));
  for (const auto& [section, account] : std::vector<std::pair<std::int64_t, std::string>>{
           {revenue, "8000"}, {cost, "7000"}, {expenses, "4000"}}) {
    w.ok(w.send("POST", url("/sections/accounts"),
                Json{{"company_id", "acme"}, {"section_id", section}, {"account_id", account}}));
  }
  for (const auto& a : {"8000", "7000", "4000"}) w.account("acme", a, a);
  w.account("acme", "1000", "Bank", "Balance");
  w.booking("acme", 2024, {{"1000", "1000.00", "Debit"}, {"8000", "1000.00", "Credit"}});
  w.booking("acme", 2024, {{"7000", "400.00", "Debit"}, {"1000", "400.00", "Credit"}});
  w.booking("acme", 2024, {{"4000", "250.00", "Debit"}, {"1000", "250.00", "Credit"}});
  // Were this booking counted, the expenses would come to 349.00 instead of 250.00.
  w.booking("acme", 2024, {{"4000", "99.00", "Debit"}, {"1000", "99.00", "Credit"}}, false);
  // This entry empties the revenue account, as a year-end closing does. The sequences row below
  // holds its transaction id under the year, which is how the server can recognise it; revenue
  // then stays 1000.00 instead of dropping to zero.
  const std::int64_t closing = w.booking("acme", 2024, {{"8000", "1000.00", "Debit"}, {"1000", "1000.00", "Credit"}});
  w.api.exec("INSERT INTO sequences (company_id, name, value) VALUES ('acme', 'year_end_closing:2024', " +
             std::to_string(closing) + ")");
  // The parameter counts the years before the asked one, so years=1 gives two columns, oldest
  // first.
  const auto out = w.ok(w.get(url("/multi-year?company_id=acme&fiscal_year=2024&years=1")));
  EXPECT_EQ(out["fiscal_years"].dump(), "[2023,2024]");
  ASSERT_EQ(out["parents"].size(), 6u);
  // The signs differ per area: revenue booked in credit is positive, cost of sales booked in debit
  // is negative, and expenses booked in debit are positive. A year without bookings gives "0",
  // without decimals.
  EXPECT_EQ(out["parents"][2]["sections"][0]["values"].dump(), R"(["0","1000.00"])");
  EXPECT_EQ(out["parents"][3]["totals_per_year"].dump(), R"(["0","-400.00"])");
  EXPECT_EQ(out["parents"][4]["sections"].size(), 1u);
  EXPECT_EQ(out["parents"][4]["totals_per_year"].dump(), R"(["0","250.00"])");
  // The bank account did move, but it isn't placed in any section, so the area for assets stays at
  // zero.
  EXPECT_EQ(out["parents"][0]["totals_per_year"].dump(), R"(["0","0"])");
  // Too many years are cut down to ten columns, whereas an impossible fiscal year is refused.
  EXPECT_EQ(w.ok(w.get(url("/multi-year?company_id=acme&fiscal_year=2024&years=25")))["fiscal_years"].size(), 10u);
  EXPECT_EQ(w.get(url("/multi-year?company_id=acme&fiscal_year=99999")).status, 400);
}

}  // namespace
}  // namespace morvinta::annual_report_test
