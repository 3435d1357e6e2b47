// Records of the annual report, its configuration export, the search and
// recap, saved reports, analysis dimensions, budgets, scenarios and the
// chart templates.
#include <filesystem>
#include <fstream>

#include "records/row_mappers_fixture.hpp"

namespace morvinta::records_test {
namespace {

const std::vector<std::string> kReportRows = {
    "DELETE FROM annual_report_sections WHERE company_id = 'acme'",
    "DELETE FROM annual_report_texts WHERE company_id = 'acme'",
    "DELETE FROM account_suggestion_rules WHERE company_id = 'acme'",
    "DELETE FROM account_exclusion_rules WHERE company_id = 'acme'",
    "INSERT INTO annual_report_sections (id, company_id, parent, sort_order, label, show_detail, calculated, "
    "calculated_formula) VALUES (17, 'acme', 'balance_assets', 1, 'Vaste activa', 2, 0, NULL)",
    "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id, sub_label, sort_order) "
    "VALUES (17, 'acme', '02000', NULL, 3)",
    "INSERT INTO stakeholders (id, company_id, name, role, share_pct, current_account_id, interest_rate_pct, "
    "sort_order) VALUES ('sh1', 'acme', 'Jan', 'partner', '100.00', '17000', NULL, 0)",
    "INSERT INTO fixed_assets (id, company_id, description, purchase_date, purchase_price, depreciation_method, "
    "depreciation_years, residual_value) VALUES ('fa1', 'acme', 'Bus', '2024-01-01', '25000.00', 'linear', 5, '0')",
    "INSERT INTO annual_report_texts (company_id, key, value) VALUES ('acme', 'toelichting', 'Tekst')",
    "INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, share_pct, fixed_interest_amount) "
    "VALUES ('acme', 'sh1', 2024, '50.00', '0')",
    "INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, section_label, priority) "
    "VALUES ('company', 'acme', '02', 'Balance', 'Vaste activa', 5)",
    "INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern, target_scope) "
    "VALUES ('company', 'acme', 'keyword', 'prive', 'pl_all')",
    "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'RZ', 'Zoekterm BV')",
    "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
    "VALUES ('acme', '99001', 'Zoekterm rekening', 'ProfitLoss')",
    "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
    "VALUES ('acme', 701, 'MEMO', 'Zoekterm huur', 1, 2024, '2024-01-31')",
    "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
    "amount, debit_credit) VALUES ('acme', 701, 1, '40000', '2024-01-31', 'Zoekterm regel', '49.00', 'Debit'), "
    "('acme', 701, 2, '10000', '2024-01-31', 'Kas', '49.00', 'Credit')",
    "INSERT INTO analysis_dimensions (id, company_id, code, name, sort_order, active, created_at, updated_at) "
    "VALUES ('d1', 'acme', 'KP', 'Kostenplaats', 0, 2, '2024-01-01 00:00:00', '2024-01-01 00:00:00')",
    "INSERT INTO analysis_values (id, company_id, dimension_id, code, name, status, budget_amount, created_at, "
    "updated_at) VALUES ('v1', 'acme', 'd1', 'A', 'Amsterdam', 'active', '2500.00', '2024-01-01 00:00:00', "
    "'2024-01-01 00:00:00')",
    "INSERT INTO transaction_line_analysis (company_id, transaction_id, line_nr, dimension_id, value_id) "
    "VALUES ('acme', 701, 1, 'd1', 'v1')",
    "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES ('acme', 2024, '40000', 1, "
    "'400.00')",
};

// Each test gets a world of its own, filled with kReportRows. That lets the second test damage
// section 17 or dimension d1, and the budget test lower a setting of acme, without the record
// table noticing. Saved reports and scenarios are not in the common rows; the tables add them
// where they need them.
class ReportRecords : public ::testing::Test {
 protected:
  void SetUp() override { world.seed(kReportRows); }
  MapperWorld world;
};

// Most rows here have no seed and read what kReportRows stored, so they hardly depend on each
// other. The recap, saved report and scenario rows bring their own data. The audit entry is dated
// 2099 and the last visit 2000, which makes the entry newer than the visit and newer than entries
// written at the present time, so it can be expected at index 0. The saved report has an
// updated_at in 2099 for the same purpose.
TEST_F(ReportRecords, EachListRecordReadsBackInItsOrderAndForms) {
  // The same stored record appears in two forms. The list routes give company_id, while the
  // configuration export leaves it out, calls the section id local_id and names the section of an
  // account twice: by that id, and by parent and label. Numbers kept as text must come back
  // untouched, so a residual value of 0 stays "0" and does not become "0.00". The creator nobody
  // matches no user, and the name then repeats the id. Two search records use the raw string
  // delimiter j because their labels end in a bracket and a quote, which would close a plain raw
  // string too early.
  const std::vector<MapperRow> rows = {
      {"AnnualReportSection: flags from integers, no formula as null",
       {},
       "/api/v1/annual-report/sections",
       "",
       R"({"id":17,"company_id":"acme","parent":"balance_assets","sort_order":1,"label":"Vaste activa",
           "show_detail":true,"calculated":false,"calculated_formula":null})"},
      {"SectionAccount",
       {},
       "/api/v1/annual-report/sections/accounts?section_id=17",
       "",
       R"({"section_id":17,"company_id":"acme","account_id":"02000","sub_label":null,"sort_order":3})"},
      {"Stakeholder: the share as stored text, absent accounts null",
       {},
       "/api/v1/annual-report/stakeholders",
       "",
       R"({"id":"sh1","company_id":"acme","name":"Jan","role":"partner","share_pct":"100.00",
           "capital_account_id":null,"current_account_id":"17000","interest_rate_pct":null,"sort_order":0})"},
      {"FixedAsset: held, residual value as stored",
       {},
       "/api/v1/annual-report/fixed-assets",
       "",
       R"({"id":"fa1","company_id":"acme","description":"Bus","category":null,"purchase_date":"2024-01-01",
           "purchase_price":"25000.00","depreciation_method":"linear","depreciation_years":5,
           "asset_account_id":null,"accumulated_depreciation_account_id":null,"expense_account_id":null,
           "disposed_date":null,"residual_value":"0","notes":null})"},
      {"ConfigSectionRow: the id as local_id", {}, "/api/v1/annual-report/config/export", "/sections",
       R"({"local_id":17,"parent":"balance_assets","sort_order":1,"label":"Vaste activa","show_detail":true,
           "calculated":false,"calculated_formula":null})"},
      {"ConfigSectionAccountRow: its section named twice", {}, "/api/v1/annual-report/config/export",
       "/section_accounts",
       R"({"section_local_id":17,"section_parent":"balance_assets","section_label":"Vaste activa",
           "account_id":"02000","sub_label":null,"sort_order":3})"},
      {"ConfigTextRow", {}, "/api/v1/annual-report/config/export", "/texts",
       R"({"key":"toelichting","value":"Tekst"})"},
      {"ConfigStakeholderRow: no company", {}, "/api/v1/annual-report/config/export", "/stakeholders",
       R"({"id":"sh1","name":"Jan","role":"partner","share_pct":"100.00","capital_account_id":null,
           "current_account_id":"17000","interest_rate_pct":null,"sort_order":0})"},
      {"ConfigProfitShareRow", {}, "/api/v1/annual-report/config/export", "/profit_shares",
       R"({"stakeholder_id":"sh1","fiscal_year":2024,"share_pct":"50.00","fixed_interest_amount":"0","notes":null})"},
      {"ConfigFixedAssetRow: no company", {}, "/api/v1/annual-report/config/export", "/fixed_assets",
       R"({"id":"fa1","description":"Bus","category":null,"purchase_date":"2024-01-01","purchase_price":"25000.00",
           "depreciation_method":"linear","depreciation_years":5,"asset_account_id":null,
           "accumulated_depreciation_account_id":null,"expense_account_id":null,"disposed_date":null,
           "residual_value":"0","notes":null})"},
      {"ConfigSuggestionRuleRow", {}, "/api/v1/annual-report/config/export", "/suggestion_rules",
       R"({"scope":"company","prefix":"02","account_type":"Balance","section_label":"Vaste activa","priority":5,
           "notes":null})"},
      {"ConfigExclusionRuleRow", {}, "/api/v1/annual-report/config/export", "/exclusion_rules",
       R"({"scope":"company","match_type":"keyword","pattern":"prive","target_scope":"pl_all","notes":null})"},
      {"SearchRelationHitRow", {}, "/api/v1/search/?q=Zoekterm", "/results",
       R"({"type":"relation","id":"RZ","label":"Zoekterm BV","url":"/relaties.html?search=Zoekterm"})"},
      {"SearchAccountHitRow", {}, "/api/v1/search/?q=Zoekterm", "/results",
       R"({"type":"account","id":"99001","label":"Zoekterm rekening","url":"/grootboek.html?search=Zoekterm"})", 1},
      {"SearchTransactionHitRow: the id as a string", {}, "/api/v1/search/?q=Zoekterm", "/results",
       R"j({"type":"transaction","id":"701","label":"MEMO - Zoekterm huur (2024-01-31)",
           "url":"/boekingen.html?search=Zoekterm"})j",
       2},
      {"SearchLineHitRow", {}, "/api/v1/search/?q=Zoekterm", "/results",
       R"j({"type":"transaction_line","id":"701","label":"Line: Zoekterm regel (2024-01-31)",
           "url":"/boekingen.html?search=Zoekterm"})j",
       3},
      {"RecapActivityRow",
       {"INSERT INTO user_recap_state (user_id, company_id, last_seen_at) VALUES ('{admin}', 'acme', "
        "'2000-01-01 00:00:00')",
        "INSERT INTO audit_log (company_id, timestamp, user_id, action, entity_type, entity_id) VALUES "
        "('acme', '2099-01-01 00:00:00', NULL, 'update', 'relations', 'R1')"},
       "/api/v1/recap/changes",
       "/items",
       R"({"action":"update","entity_type":"relations","entity_id":"R1","timestamp":"2099-01-01 00:00:00"})"},
      {"SavedReportRow: no description or owner, pinned from an integer",
       {"INSERT INTO saved_reports (id, company_id, name, report_type, visibility, owner_user_id, created_at, "
        "updated_at, chart_type, pinned_dashboard) VALUES ('sr1', 'acme', 'Omzet', 'ledger', 'shared', NULL, "
        "'2024-01-01 00:00:00', '2099-01-01 00:00:00', 'bar', 1)"},
       "/api/v1/custom-reports/list",
       "/items",
       R"({"id":"sr1","name":"Omzet","description":null,"report_type":"ledger","visibility":"shared",
           "owner_user_id":null,"chart_type":"bar","pinned_dashboard":true,"created_at":"2024-01-01 00:00:00",
           "updated_at":"2099-01-01 00:00:00"})"},
      {"AnalysisDimensionRow: active from 2", {}, "/api/v1/analysis/dimensions", "/items",
       R"({"id":"d1","code":"KP","name":"Kostenplaats","description":null,"icon":null,"sort_order":0,"active":true,
           "created_at":"2024-01-01 00:00:00","updated_at":"2024-01-01 00:00:00"})"},
      {"AnalysisValueRow: the budget as stored text", {}, "/api/v1/analysis/values?dimension_id=d1", "/items",
       R"({"id":"v1","dimension_id":"d1","code":"A","name":"Amsterdam","description":null,"parent_id":null,
           "status":"active","start_date":null,"end_date":null,"lead_user_id":null,"budget_amount":"2500.00",
           "created_at":"2024-01-01 00:00:00","updated_at":"2024-01-01 00:00:00"})"},
      {"LineAnalysisTagRow", {}, "/api/v1/analysis/lines?transaction_id=701&line_nr=1", "/items",
       R"({"dimension_id":"d1","dimension_code":"KP","dimension_name":"Kostenplaats","value_id":"v1",
           "value_code":"A","value_name":"Amsterdam"})"},
      {"TransactionLineAnalysisRow", {}, "/api/v1/analysis/lines/by-transaction?transaction_id=701", "/items",
       R"({"line_nr":1,"dimension_id":"d1","dimension_code":"KP","dimension_name":"Kostenplaats",
           "dimension_icon":null,"value_id":"v1","value_code":"A","value_name":"Amsterdam"})"},
      {"BudgetLineRow", {}, "/api/v1/budgets/?year=2024", "/items",
       R"({"account_id":"40000","month":1,"amount":"400.00","note":null})"},
      {"ScenarioRow: a creator that names no user",
       {"INSERT INTO companies (id, name, parent_company_id, is_scenario, scenario_created_at, "
        "scenario_created_by) VALUES ('acme-s1', 'Acme scenario', 'acme', 1, '2024-05-01 00:00:00', 'nobody')"},
       "/api/v1/scenarios/?parent_company_id=acme",
       "",
       R"({"id":"acme-s1","name":"Acme scenario","parent_company_id":"acme","label":null,"note":null,
           "created_at":"2024-05-01 00:00:00","created_by":"nobody","created_by_name":"nobody"})"},
  };
  // The four search rows send the same request and look at index 0 to 3, so together they also
  // check the order of the hits: relation, account, booking, line. A hit that goes missing shifts
  // the ones behind it, and the first row that then finds the list too short ends the table.
  expect_mapper_rows(world, rows);
}

// Shows where these mappers are strict and where they give way. Within one record both occur:
// dimension d1 with a blob as its icon still lists, with null for the icon, while the same blob as
// its code ends the request. Labels, report texts, relation names and audit entity ids are strict
// as well; the description of a saved report and the label of a scenario turn into null.
TEST_F(ReportRecords, AnUnreadableColumnTakesItsFallbackOrEndsTheRequest) {
  const std::vector<FallbackRow> rows = {
      {"AnnualReportSection: a label that is no text ends the request",
       {"UPDATE annual_report_sections SET label = X'41' WHERE id = 17"},
       "/api/v1/annual-report/sections",
       "",
       "",
       {"UPDATE annual_report_sections SET label = 'Vaste activa' WHERE id = 17"}},
      {"ConfigTextRow: a value that is no text ends the export",
       {"UPDATE annual_report_texts SET value = X'41' WHERE company_id = 'acme'"},
       "/api/v1/annual-report/config/export",
       "",
       "",
       {"UPDATE annual_report_texts SET value = 'Tekst' WHERE company_id = 'acme'"}},
      {"SavedReportRow: an unreadable description gives null",
       {"INSERT INTO saved_reports (id, company_id, name, description, visibility) "
        "VALUES ('sr2', 'acme', 'Kosten', X'41', 'shared')"},
       "/api/v1/custom-reports/list",
       "/items/0/description",
       "null",
       {"DELETE FROM saved_reports WHERE id = 'sr2'"}},
      {"AnalysisDimensionRow: an icon that is no text gives null",
       {"UPDATE analysis_dimensions SET icon = X'41' WHERE id = 'd1'"},
       "/api/v1/analysis/dimensions",
       "/items/0/icon",
       "null",
       {"UPDATE analysis_dimensions SET icon = NULL WHERE id = 'd1'"}},
      {"AnalysisDimensionRow: a code that is a number ends the request",
       {"UPDATE analysis_dimensions SET code = X'41' WHERE id = 'd1'"},
       "/api/v1/analysis/dimensions",
       "",
       "",
       {"UPDATE analysis_dimensions SET code = 'KP' WHERE id = 'd1'"}},
      {"SavedReportRow: an unreadable chart type gives none, an unreadable pin false",
       {"INSERT INTO saved_reports (id, company_id, name, visibility, created_at, updated_at, chart_type, "
        "pinned_dashboard) VALUES ('sr3', 'acme', 'Balans', 'shared', '2999-01-01 00:00:00', '2999-01-01 00:00:00', "
        "'bar', 1)",
        "PRAGMA ignore_check_constraints = 1; "
        "UPDATE saved_reports SET chart_type = X'41', pinned_dashboard = 'ja' WHERE id = 'sr3'; "
        "PRAGMA ignore_check_constraints = 0"},
       "/api/v1/custom-reports/list",
       "/items/0",
       R"({"id":"sr3","name":"Balans","description":null,"report_type":"ledger","visibility":"shared",
           "owner_user_id":null,"chart_type":"none","pinned_dashboard":false,"created_at":"2999-01-01 00:00:00",
           "updated_at":"2999-01-01 00:00:00"})",
       {"DELETE FROM saved_reports WHERE id = 'sr3'"}},
      {"SearchRelationHitRow: a name that is no text ends the request",
       {"INSERT INTO relations (company_id, id, name) VALUES ('acme', 'Zoekterm2', X'41')"},
       "/api/v1/search/?q=Zoekterm",
       "",
       "",
       {"DELETE FROM relations WHERE id = 'Zoekterm2'"}},
      {"RecapActivityRow: an entity id that is no text ends the request",
       {"INSERT INTO user_recap_state (user_id, company_id, last_seen_at) VALUES ('{admin}', 'beta', "
        "'2000-01-01 00:00:00')",
        "INSERT INTO audit_log (company_id, timestamp, action, entity_type, entity_id) VALUES "
        "('beta', '2099-01-01 00:00:00', 'update', 'relations', X'41')"},
       "/api/v1/recap/changes?company_id=beta",
       "",
       "",
       {}},
      {"ScenarioRow: an unreadable label gives null",
       {"INSERT INTO companies (id, name, parent_company_id, is_scenario, scenario_label) "
        "VALUES ('acme-s2', 'Acme twee', 'acme', 1, X'41')"},
       "/api/v1/scenarios/?parent_company_id=acme",
       "/0/label",
       "null",
       {"DELETE FROM companies WHERE id = 'acme-s2'"}},
  };
  // Since d1 is damaged twice, in its icon and then in its code, the undo between the two matters:
  // without it the second request would run on a record with both columns bad. The same goes for
  // saved report sr2, which has to be gone before sr3 is checked.
  expect_fallback_rows(world, rows);
}

// Sends the same request twice with a lower threshold in between, so the first answer proves that
// the limit is applied and the second shows the form of an item. Budget and booking both lie in
// month 1, which is why through_month 1 takes in the full 400.00 and 49.00.
TEST_F(ReportRecords, BudgetAlertItemsAreDecimalTexts) {
  const auto r = world.api.client().post_json("/api/v1/budgets/send-alerts",
                                              {{"company_id", "acme"}, {"year", 2024}, {"through_month", 1}, {"dry_run", true}},
                                              world.api.session_headers(world.admin));
  // A wrong status ends the test here, before the body of an error answer is read as a list of
  // items.
  ASSERT_EQ(r.status, 200) << r.body;
  // 49 of 400 is 12.25 percent, rounded half to even; under the default
  // threshold of 100 the item is not listed, so lower it first.
  EXPECT_EQ(Json::parse(r.body)["items"], Json::array());
  // The setting is stored as text, like the other values of this test. With 10 as the limit the
  // 12.25 percent of account 40000 lies above it; with 100 it lay below.
  world.api.set_setting("acme", "budget_alert_threshold_pct", "10");
  const auto alerted = world.api.client().post_json("/api/v1/budgets/send-alerts",
                                                    {{"company_id", "acme"}, {"year", 2024}, {"through_month", 1}, {"dry_run", true}},
                                                    world.api.session_headers(world.admin));
  ASSERT_EQ(alerted.status, 200) << alerted.body;
  const Json items = Json::parse(alerted.body)["items"];
  // Must stay fatal and ahead of the next check: items is const, and indexing a const JSON array
  // beyond its end is undefined behaviour. One item is right because kReportRows budgets a single
  // account.
  ASSERT_EQ(items.size(), 1u) << alerted.body;
  // The description of account 40000 comes from the chart and not from the seeds, so it is read
  // from the database instead of being written out here. It is pasted into JSON text as it is,
  // which works only for a description without quotes, backslashes or control characters.
  // Comparing the dumps also proves that the amounts and the percentage are strings: a bare 12.2
  // would differ from "12.2".
  EXPECT_EQ(items[0].dump(), Json::parse(R"({"account_id":"40000","description":")" +
                                         world.text("SELECT description FROM ledger_accounts WHERE company_id = "
                                                    "'acme' AND id = '40000'") +
                                         R"(","budget":"400.00","actual":"49.00","pct_used":"12.2"})")
                                 .dump());
}

// Places a template file where the application looks for local ones and lists it through the same
// route as the built-in ones. The file gives its country as ZZ and the request asks for zz, so the
// filter has to ignore case. Since no other record is expected under that country, the new
// template can be checked at index 0.
TEST_F(ReportRecords, TemplateSummaryLeavesAbsentLanguagesOutAndAbsentValuesNull) {
  // A local template beside the database, in a country of its own.
  const std::string url = world.api.pool().url();
  // Takes what follows the first colon of the database URL as the file path and goes to the folder
  // that holds it: scheme:/tmp/w/a.db gives /tmp/w/templates. Without a colon, find returns npos,
  // adding 1 wraps to 0 and the whole text counts as the path.
  const auto dir = std::filesystem::path(url.substr(url.find(':') + 1)).parent_path() / "templates";
  // Opening an output file does not create its folder, so this has to come first; a folder that
  // already exists is no error.
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
  // file is complete before the first request reads it. The file leaves out the icon, the tax
  // year, the branches and two of the languages, so that their absence can be checked.
  std::ofstream(dir / "zz-test.json") << R"({"schema_version": "1.0", "id": "zz-test",
    "name": {"nl": "Proef", "en": "Trial"}, "description": {"nl": "Alleen Nederlands"}, "country": "ZZ",
    "accounts": [{"id": "1000", "description": {"nl": "Kas"}, "account_type": "Balance"},
                 {"id": "1100", "description": {"nl": "Bank"}, "account_type": "Balance"},
                 {"id": "8000", "description": {"nl": "Omzet"}, "account_type": "ProfitLoss"}],
    "journals": []})";
  // Absent parts show in three ways: a language that is not there gets no key, an icon or tax year
  // becomes null, and branches become an empty array. The counts follow from the file, three
  // accounts and no journals. The built-in template has four languages in its name and two in its
  // description, each in stored order.
  const std::vector<MapperRow> rows = {
      {"TemplateSummaryItem: a local template", {}, "/api/v1/coa-templates/?country=zz", "/items",
       R"({"id":"zz-test","name":{"nl":"Proef","en":"Trial"},"description":{"nl":"Alleen Nederlands"},"icon":null,
           "country":"ZZ","tax_year_min":null,"branches":[],"account_count":3,"journal_count":0})"},
      {"TemplateSummaryItem: a built-in template, languages in their order", {}, "/api/v1/coa-templates/?country=NL",
       "/items",
       R"({"id":"algemeen","name":{"nl":"Algemeen","en":"General","de":"Allgemein","fr":"Général"},
           "description":{"nl":"Generiek MKB-rekeningschema. Goed startpunt als geen branche-template precies past — kies een specifiekere template als die bestaat.",
                          "en":"Generic SME chart of accounts. Good starting point when no industry template fits — pick a more specific template if available."},
           "icon":"📦","country":"NL","tax_year_min":2024,"branches":["algemeen","overig","general"],
           "account_count":47,"journal_count":4})"},
  };
  // Neither row has a seed, since the templates come from files and not from the database. The
  // file written above must exist by now, as the first row reads it.
  expect_mapper_rows(world, rows);
}

}  // namespace
}  // namespace morvinta::records_test
