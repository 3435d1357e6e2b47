// The request bodies of the sign-on, booking, bank, integration, user,
// master-data, annual-report, VAT, report-builder, account-rule and settings
// routes, each read through the route that takes it; the sign-on queries;
// the provider list and the profit-share rows as they are written back.
#include <gtest/gtest.h>

#include "modules/integrations/providers/payment_matching.hpp"
#include "modules/integrations/providers/payroll.hpp"
#include "modules/integrations/providers/webshop.hpp"
#include "modules/integrations/settlements.hpp"
#include "sign_on_bodies_fixture.hpp"

using namespace morvinta::records_test;
using morvinta::harness::error_key;

namespace {

// The rules every body follows, through one route.
TEST(RequestBodies, ReadingRules) {
  BodyWorld w;
  const std::string route = "/api/v1/auth/change-own-locale";
  struct Case {
    std::string name;
    std::string content_type;
    std::string body;
    int status;
    std::string text;  // "" when the body reaches the handler
  };
  const std::vector<Case> cases{
      {"plain text", "text/plain", R"({"locale":"nl-NL"})", 415,
       "Expected request with `Content-Type: application/json`"},
      {"charset", "application/json; charset=utf-8", R"({"locale":"nl-NL"})", 200, ""},
      {"json suffix", "application/vnd.books+json", R"({"locale":"nl-NL"})", 200, ""},
      {"empty", "application/json", "", 400,
       "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
      {"null", "application/json", "null", 422, kUnfit + "invalid type: null, expected struct ChangeLocaleBody at line 1 column 4"},
      {"number", "application/json", R"({"locale":5})", 422,
       kUnfit + "locale: invalid type: integer `5`, expected a string at line 1 column 11"},
      {"twice", "application/json", R"({"locale":"nl","locale":"en"})", 422,
       kUnfit + "duplicate field `locale` at line 1 column 23"},
      {"case", "application/json", R"({"Locale":"nl-NL"})", 422, kUnfit + "missing field `locale` at line 1 column 18"},
      {"unknown twice", "application/json", R"({"x":1,"x":[{}],"locale":"nl-NL"})", 200, ""},
      {"malformed unknown", "application/json", R"({"extra":[1,,2],"locale":"nl-NL"})", 400,
       "Failed to parse the request body as JSON: extra: expected value at line 1 column 13"},
      {"text after", "application/json", R"({"locale":"nl-NL"} trailing)", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = w.send("PUT", route, c.body, c.content_type);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.text.empty()) EXPECT_EQ(r.body, c.text);
  }
  // A body announced past 2 MiB is refused before it is read, its content type judged first.
  const std::string past_limit = R"({"locale":"nl-NL","x":")" + std::string(2 * 1024 * 1024, 'a') + "\"}";
  EXPECT_EQ(w.send("PUT", route, past_limit, "text/plain").body, "Expected request with `Content-Type: application/json`");
  const auto large = w.send("PUT", route, past_limit);
  EXPECT_EQ(large.status, 413);
  EXPECT_EQ(large.body, "Failed to buffer the request body: length limit exceeded");
}

TEST(RequestBodies, SignOnProviders) {
  BodyWorld w;
  w.check({
      {"SaveProviderBody", "POST", "/api/v1/oauth/providers", "@", "",
       R"({"id":"p1","name":"P","enabled":true,"issuer_url":"http://idp.example","client_id":"c","client_secret":"s"})",
       missing("id"), too_short(0, "SaveProviderBody", 9), R"(["p1","P",true,"https://x","c","s",null,null])",
       too_short(8, "SaveProviderBody", 9)},
  });
}

TEST(RequestBodies, BookingsTemplatesAndJournalActions) {
  BodyWorld w;
  const std::string tpl = R"({"company_id":"default","name":"n","journal_id":"MEM","lines":[@]})";
  w.check({
      {"BookingTemplate", "POST", "/api/v1/templates", "@", "",
       R"({"company_id":"default","name":"Huur","journal_id":"MEM","lines":[]})", missing("company_id"),
       too_short(0, "BookingTemplate", 14), R"([null,"default","n",null,"MEM",[]])", too_short(6, "BookingTemplate", 14)},
      {"TemplateLine", "POST", "/api/v1/templates", tpl, "lines[0]",
       R"({"account_id":"4000","description":"d","debit_credit":"Debit"})", missing("account_id"),
       too_short(0, "TemplateLine", 5), R"(["4000","d",null,"Debit"])", too_short(4, "TemplateLine", 5)},
      {"RunBody", "POST", "/api/v1/templates/run-recurring", "@", "", R"({"company_id":"default"})", "",
       too_short(0, "RunBody", 1), "[null]", ""},
      {"PollNowBody", "POST", "/api/v1/mailbox/poll-now", "@", "", R"({"company_id":"default"})", "",
       too_short(0, "PollNowBody", 1), "[null]", ""},
      {"PollNowBody", "POST", "/api/v1/mailbox/test-connection", "@", "", R"({"company_id":null})", "",
       too_short(0, "PollNowBody", 1), "", ""},
      {"AutoAssignBody", "POST", "/api/v1/annual-report/auto-assign-mappings", "@", "", R"({"company_id":"default"})",
       "", too_short(0, "AutoAssignBody", 1), "[null]", ""},
      {"BulkBody", "POST", "/api/v1/transactions/bulk", "@", "", R"({"ids":[1],"action":"approve"})", missing("ids"),
       too_short(0, "BulkBody", 4), R"([null,[1],"open"])", too_short(3, "BulkBody", 4)},
      {"ReviewBody", "POST", "/api/v1/transactions/review", "@", "", R"({"id":1,"status":"open"})", missing("id"),
       too_short(0, "ReviewBody", 4), R"([null,1,"open"])", too_short(3, "ReviewBody", 4)},
      {"BatchRow", "POST", "/api/v1/journals/book-batch", R"({"items":[@]})", "items[0]",
       R"({"date":"2025-01-01","journal_id":"INK","description":"d","expense_account_id":"4000","counter_account_id":"1000","amount":"10.00"})",
       missing("date"), too_short(0, "BatchRow", 11), R"(["2025-01-01","INK","d","4000","1000"])",
       too_short(5, "BatchRow", 11)},
      {"PostMessageBody", "POST", "/api/v1/transactions/1/questions", "@", "", R"({"body":"Klopt dit?"})",
       missing("body"), too_short(0, "PostMessageBody", 2), R"([null])", too_short(1, "PostMessageBody", 2)},
  });
}

TEST(RequestBodies, BankBookings) {
  BodyWorld w;
  const std::string book = R"({"journal_id":"BNK","bank_account_id":"1100","fiscal_year":2025,"entries":[@]})";
  const std::string entry =
      R"({"journal_id":"BNK","bank_account_id":"1100","fiscal_year":2025,"entries":[{"date":"2025-01-02","amount":"12.50","credit_debit":"Credit","description":"d","counter_account_id":"8000","splits":[@]}]})";
  w.check({
      {"BookEntry", "POST", "/api/v1/bank/book", book, "entries[0]",
       R"({"date":"2025-01-02","amount":"12.50","credit_debit":"Credit","description":"d","counter_account_id":"8000"})",
       missing("date"), too_short(0, "BookEntry", 9), R"(["2025-01-02","12.50","Credit","d","8000"])",
       too_short(5, "BookEntry", 9)},
      {"BookEntrySplit", "POST", "/api/v1/bank/book", entry, "entries[0].splits[0]",
       R"({"invoice_ref":"F1","amount":"12.50"})", missing("invoice_ref"), too_short(0, "BookEntrySplit", 2),
       R"(["F1"])", too_short(1, "BookEntrySplit", 2)},
  });
  // The side of a statement line is plain text here: a JSON number amount is refused while reading.
  const auto number = w.send("POST", "/api/v1/bank/book",
                             R"({"journal_id":"BNK","bank_account_id":"1100","fiscal_year":2025,"entries":[)"
                             R"({"date":"2025-01-02","amount":12.5,"credit_debit":"Credit","description":"d","counter_account_id":"8000"}]})");
  EXPECT_EQ(number.status, 422);
  EXPECT_EQ(number.body, kUnfit + "entries[0].amount: invalid type: floating point `12.5`, expected a string at line 1 column 109");
}

TEST(RequestBodies, IntegrationsAndDrafts) {
  BodyWorld w;
  const std::string draft = R"({"suggestion":@})";
  const std::string line = R"({"suggestion":{"date":"2025-01-02","description":"d","lines":[@],"issues":[]}})";
  w.check({
      {"CreatePayload", "POST", "/api/v1/integrations", "@", "",
       R"({"provider":"nowhere","name":"n","credentials":null})", missing("provider"), too_short(1, "CreatePayload", 8),
       R"([null,"nowhere","n",false])", too_short(4, "CreatePayload", 8)},
      {"IntegrationUpdate", "POST", "/api/v1/integrations/update?id=nowhere", "@", "", R"({"sync_journal_id":null})",
       "", too_short(0, "IntegrationUpdate", 7), "[null,null,null,null,null,null]", too_short(6, "IntegrationUpdate", 7)},
      {"SuggestedBooking", "POST", "/api/v1/integrations/drafts/update?id=1", draft, "suggestion",
       R"({"date":"2025-01-02","description":"d","lines":[],"issues":[]})", missing("date"),
       too_short(0, "SuggestedBooking", 4), R"(["2025-01-02","d",[]])", too_short(3, "SuggestedBooking", 4)},
      {"SuggestedLine", "POST", "/api/v1/integrations/drafts/update?id=1", line, "suggestion.lines[0]",
       R"({"account_id":"8000","debit":"0","credit":"12.50","description":"d"})", missing("account_id"),
       too_short(0, "SuggestedLine", 6), R"(["8000","0","12.50","d",null])", too_short(5, "SuggestedLine", 6)},
  });
}

TEST(RequestBodies, UsersGroupsAndApprovals) {
  BodyWorld w;
  w.check({
      {"TotpLoginBody", "POST", "/api/v1/auth/totp/login", "@", "", R"({"session_id":"s","code":"123456"})",
       missing("session_id"), too_short(0, "TotpLoginBody", 2), R"(["s"])", too_short(1, "TotpLoginBody", 2)},
      {"SetUserGroupsBody", "PUT", "/api/v1/auth/users/groups", "@", "", R"({"user_id":"nobody","groups":[]})",
       missing("user_id"), too_short(0, "SetUserGroupsBody", 3), R"(["nobody","default"])",
       too_short(2, "SetUserGroupsBody", 3)},
      {"AcceptInviteBody", "POST", "/api/v1/auth/accept-invite", "@", "", R"({"token":"t","password":"p"})",
       missing("token"), too_short(0, "AcceptInviteBody", 2), "", ""},
      {"CreateApiKeyBody", "POST", "/api/v1/auth/api-keys", "@", "", R"({"name":"k","company_id":"nowhere"})",
       missing("name"), too_short(0, "CreateApiKeyBody", 3), R"(["k","default"])", too_short(2, "CreateApiKeyBody", 3)},
      {"AdminResetPasswordBody", "PUT", "/api/v1/auth/users/reset-password", "@", "", R"({"user_id":"nobody"})",
       missing("user_id"), too_short(0, "AdminResetPasswordBody", 1), "", ""},
      {"ChangePasswordBody", "PUT", "/api/v1/auth/users/password", "@", "",
       R"({"user_id":"nobody","new_password":"Een-lang-wachtwoord-1"})", missing("user_id"),
       too_short(0, "ChangePasswordBody", 2), "", ""},
      {"CreateUserBody", "POST", "/api/v1/auth/users", "@", "",
       R"({"username":"u","password":"Een-lang-wachtwoord-1","display_name":"U"})", missing("username"),
       too_short(0, "CreateUserBody", 5), R"(["u","p"])", too_short(2, "CreateUserBody", 5)},
      {"SetCompaniesBody", "PUT", "/api/v1/auth/users/companies", "@", "", R"({"user_id":"nobody","companies":[]})",
       missing("user_id"), too_short(0, "SetCompaniesBody", 2), "", ""},
      {"TotpSetupBody", "POST", "/api/v1/auth/totp/setup", "@", "", R"({"anything":[1]})", "", "", "", ""},
      {"ChangeLocaleBody", "PUT", "/api/v1/auth/change-own-locale", "@", "", R"({"locale":"nl-NL"})",
       missing("locale"), too_short(0, "ChangeLocaleBody", 1), "", ""},
      {"CreatePayload", "POST", "/api/v1/groups/create", "@", "", R"({"name":"Inkoop"})", missing("name"),
       too_short(1, "CreatePayload", 4), R"([null,"Verkoop"])", ""},
      {"UpdatePayload", "POST", "/api/v1/groups/update", "@", "", R"({"id":"nowhere","name":null})", missing("id"),
       too_short(0, "UpdatePayload", 4), R"(["nowhere"])", ""},
      {"IdPayload", "POST", "/api/v1/groups/delete", "@", "", R"({"id":"nowhere"})", missing("id"),
       too_short(0, "IdPayload", 2), R"(["nowhere"])", ""},
      {"IdPayload", "POST", "/api/v1/approvals/rules/delete", "@", "", R"({"id":"nowhere"})", missing("id"),
       too_short(0, "IdPayload", 2), R"(["nowhere"])", ""},
      {"IdPayload", "POST", "/api/v1/analysis/dimensions/delete", "@", "", R"({"id":"nowhere"})", missing("id"),
       too_short(0, "IdPayload", 2), R"(["nowhere"])", ""},
      {"IdPayload", "POST", "/api/v1/analysis/values/delete", "@", "", R"({"id":"nowhere"})", missing("id"),
       too_short(0, "IdPayload", 2), R"(["nowhere"])", ""},
      {"IdPayload", "POST", "/api/v1/custom-reports/delete", "@", "", R"({"id":"nowhere"})", missing("id"),
       too_short(0, "IdPayload", 2), R"(["nowhere"])", ""},
      {"DecidePayload", "POST", "/api/v1/approvals/decide", "@", "", R"({"id":"nowhere","decision":"approve"})",
       missing("id"), too_short(1, "DecidePayload", 4), R"(["a","b"])", too_short(2, "DecidePayload", 4)},
  });
}

TEST(RequestBodies, MasterDataCompaniesAndWorkbench) {
  BodyWorld w;
  const std::string relation =
      R"({"company_id":"default","id":"R1","name":"Klant","tax_registration_country":"NL","street_address":@,"bank_accounts":[]})";
  const std::string bank =
      R"({"company_id":"default","id":"R1","name":"Klant","tax_registration_country":"NL","street_address":{"street":"s","city":"c","postal_code":"p","country":"NL"},"bank_accounts":[@]})";
  w.check({
      {"LedgerAccount", "POST", "/api/v1/ledger", "@", "",
       R"({"company_id":"default","id":"4999","description":"Overig","account_type":{"ProfitLoss":null}})",
       missing("company_id"), too_short(0, "LedgerAccount", 6), R"(["default","4999","Overig"])",
       too_short(3, "LedgerAccount", 6)},
      {"Address", "POST", "/api/v1/relations", relation, "street_address",
       R"({"street":"Dorpsstraat 1","city":"Utrecht","postal_code":"3511 AA","country":"NL"})", missing("street"),
       too_short(0, "Address", 4), R"(["s","c","p"])", too_short(3, "Address", 4)},
      {"BankAccount", "POST", "/api/v1/relations", bank, "bank_accounts[0]", R"({"account_nr":"NL91ABNA0417164300"})",
       missing("account_nr"), too_short(0, "BankAccount", 2), R"(["NL91ABNA0417164300"])",
       too_short(1, "BankAccount", 2)},
      {"UpdateCompanyBody", "PUT", "/api/v1/companies/default", "@", "", R"({"name":null})", "",
       too_short(0, "UpdateCompanyBody", 8), "[null,null,null,null,null,null,null]", too_short(7, "UpdateCompanyBody", 8)},
      {"SeedBody", "POST", "/api/v1/demo/seed", "@", "", R"({"company_id":"nowhere"})", "", too_short(0, "SeedBody", 2),
       R"(["nowhere"])", ""},
      {"CreateEntryBody", "POST", "/api/v1/time-entries", "@", "", R"({"action":"Controle","minutes":2000})",
       missing("action"), too_short(0, "CreateEntryBody", 5), R"([null,"Controle",30,null])",
       too_short(4, "CreateEntryBody", 5)},
      {"BulkWorkflowBody", "POST", "/api/v1/workbench/bulk-workflow", "@", "", R"({"company_ids":[],"status":"intake"})",
       missing("company_ids"), too_short(0, "BulkWorkflowBody", 3), R"([[],"intake"])",
       too_short(2, "BulkWorkflowBody", 3)},
  });
}

TEST(RequestBodies, AnnualReport) {
  BodyWorld w;
  w.check({
      {"CreateStakeholderBody", "POST", "/api/v1/annual-report/stakeholders", "@", "", R"({"name":"   "})",
       missing("name"), too_short(0, "CreateStakeholderBody", 8), R"([null,"A",null,null,null,null,null])",
       too_short(7, "CreateStakeholderBody", 8)},
      {"ProfitShareRow", "POST", "/api/v1/annual-report/profit-shares", "@", "",
       R"({"stakeholder_id":"","fiscal_year":2024,"share_pct":"50.00"})", missing("stakeholder_id"),
       too_short(2, "ProfitShareRow", 7), R"([null,null,"s",2024])", too_short(4, "ProfitShareRow", 7)},
      {"CreateFixedAssetBody", "POST", "/api/v1/annual-report/fixed-assets", "@", "",
       R"({"description":"","purchase_date":"2024-01-01","purchase_price":"100"})", missing("description"),
       too_short(0, "CreateFixedAssetBody", 13),
       R"([null,"Laptop",null,"2024-01-01","100",null,null,null,null,null,null,null])",
       too_short(12, "CreateFixedAssetBody", 13)},
      {"UpdateSectionBody", "PUT", "/api/v1/annual-report/sections/update", "@", "", R"({"id":999999,"label":"X"})",
       missing("id"), too_short(0, "UpdateSectionBody", 8), R"([999999])", too_short(1, "UpdateSectionBody", 8)},
      {"ReorderItem", "POST", "/api/v1/annual-report/sections/reorder", R"({"items":[@]})", "items[0]",
       R"({"id":999999,"sort_order":3})", missing("id"), too_short(0, "ReorderItem", 2), R"([12])",
       too_short(1, "ReorderItem", 2)},
  });
}

TEST(RequestBodies, VatReturnsAndMarginGoods) {
  BodyWorld w;
  w.check({
      {"MarkFiledBody", "POST", "/api/v1/vat/return-status", "@", "",
       R"({"fiscal_year":2024,"period_type":"week","period_number":1})", missing("fiscal_year"),
       too_short(0, "MarkFiledBody", 6), R"([null,2024,"quarter"])", too_short(3, "MarkFiledBody", 6)},
      {"SuppletiePdfBody", "POST", "/api/v1/vat/suppletie/pdf", "@", "", R"({"fiscal_year":2024,"rows":[]})",
       missing("fiscal_year"), too_short(3, "SuppletiePdfBody", 9), R"(["",null,null,2024])",
       too_short(4, "SuppletiePdfBody", 9)},
      {"SuppletieRow", "POST", "/api/v1/vat/suppletie/pdf", R"({"fiscal_year":2024,"rows":[@]})", "rows[0]",
       R"({"rubriek":"1a","label":"Leveringen hoog"})", missing("rubriek"), too_short(0, "SuppletieRow", 5),
       R"(["1a"])", too_short(1, "SuppletieRow", 5)},
      {"SellGoodBody", "POST", "/api/v1/margin/goods/sell", "@", "",
       R"({"good_id":"nowhere","sale_date":"2024-05-01","sale_price":"10"})", missing("good_id"),
       too_short(0, "SellGoodBody", 7), R"([null,"g","2024-05-01","10"])", too_short(4, "SellGoodBody", 7)},
      {"WriteOffBody", "POST", "/api/v1/margin/goods/write-off", "@", "", R"({"good_id":"nowhere"})",
       missing("good_id"), too_short(0, "WriteOffBody", 3), R"([null,"g"])", too_short(2, "WriteOffBody", 3)},
  });
}

TEST(RequestBodies, ReportDefinitionsAnalysisBudgetsAndScenarios) {
  BodyWorld w;
  const std::string config = R"({"config":@})";
  const std::string filter = R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},"filter":@}})";
  const std::string range =
      R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},"filter":{"date_range":@}}})";
  w.check({
      {"ReportConfig", "POST", "/api/v1/custom-reports/preview", config, "config",
       R"({"rows":{"type":"account"},"columns":{"type":"total"}})", missing("rows"), too_short(0, "ReportConfig", 6),
       R"([{"type":"account"}])", too_short(1, "ReportConfig", 6)},
      {"ReportFilter", "POST", "/api/v1/custom-reports/preview", filter, "config.filter",
       R"({"account_range":["4000","4999"]})", "", "", "", ""},
      {"DateRange", "POST", "/api/v1/custom-reports/preview", range, "config.filter.date_range",
       R"({"from":"2024-01-01","to":"2024-12-31"})", missing("from"), too_short(0, "DateRange", 2),
       R"(["2024-01-01"])", too_short(1, "DateRange", 2)},
      {"TagBatchItem", "POST", "/api/v1/analysis/lines/tag-batch", R"({"tags":[@]})", "tags[0]",
       R"({"transaction_id":1,"line_nr":1,"dimension_id":"d","value_id":"v"})", missing("transaction_id"),
       too_short(0, "TagBatchItem", 4), "[1,1,\"d\"]", too_short(3, "TagBatchItem", 4)},
      {"UntagPayload", "POST", "/api/v1/analysis/lines/untag", "@", "",
       R"({"transaction_id":1,"line_nr":1,"dimension_id":"d"})", missing("transaction_id"),
       too_short(1, "UntagPayload", 4), "", ""},
      {"BulkBody", "POST", "/api/v1/budgets/bulk", "@", "", R"({"fiscal_year":2024,"items":[]})", missing("fiscal_year"),
       too_short(0, "BulkBody", 3), "[null,2024]", too_short(2, "BulkBody", 3)},
      {"BulkItem", "POST", "/api/v1/budgets/bulk", R"({"fiscal_year":2024,"items":[@]})", "items[0]",
       R"({"account_id":"4000","month":13,"amount":""})", missing("account_id"), too_short(0, "BulkItem", 4),
       R"(["4000",13,""])", ""},
      {"CopyFromBody", "POST", "/api/v1/budgets/copy-from", "@", "", R"({"source_year":2024,"target_year":2024})",
       missing("source_year"), too_short(0, "CopyFromBody", 5), "[null,2024,2025]", ""},
      {"CreateScenarioBody", "POST", "/api/v1/scenarios", "@", "", R"({"label":"  "})", missing("label"),
       too_short(0, "CreateScenarioBody", 3), R"([null,"Groei"])", too_short(2, "CreateScenarioBody", 3)},
  });
}

TEST(RequestBodies, AccountRulesOcrYearEndAndBankProfiles) {
  BodyWorld w;
  w.check({
      {"ExclusionRuleDto", "POST", "/api/v1/account-rules/exclusions", "@", "",
       R"({"scope":"company","match_type":"suffix","pattern":"99"})", missing("scope"),
       too_short(1, "ExclusionRuleDto", 7), R"([null,"global",null,"prefix"])", too_short(4, "ExclusionRuleDto", 7)},
      {"ExclusionRuleDto", "PUT", "/api/v1/account-rules/exclusions/999999", "@", "",
       R"({"scope":"company","match_type":"prefix","pattern":"99"})", missing("scope"),
       too_short(1, "ExclusionRuleDto", 7), "", ""},
      {"ExclusionRuleDto", "POST", "/api/v1/account-rules/import", R"({"data":{"exclusions":[@]}})",
       "data.exclusions[0]", R"({"scope":"company","match_type":"prefix","pattern":"99"})", missing("scope"),
       too_short(1, "ExclusionRuleDto", 7), "", ""},
      {"CopyBody", "POST", "/api/v1/account-rules/copy-from-company", "@", "",
       R"({"source_company_id":"default","target_company_id":"default","kinds":[]})", missing("source_company_id"),
       too_short(0, "CopyBody", 4), R"(["default"])", too_short(1, "CopyBody", 4)},
      {"LearnBody", "POST", "/api/v1/ocr/learn", "@", "", R"({"supplier":"  ","account_id":"4000"})",
       missing("supplier"), too_short(0, "LearnBody", 5), R"(["s"])", too_short(1, "LearnBody", 5)},
      {"ChecklistStepBody", "PUT", "/api/v1/yearend/2024/checklist/inventory", "@", "", R"({"notes":"geteld"})", "",
       too_short(0, "ChecklistStepBody", 4), "[null,true,null]", too_short(3, "ChecklistStepBody", 4)},
      {"SaveProfileBody", "POST", "/api/v1/bank/profiles", "@", "",
       R"({"id":"p1","name":"P","delimiter":";","has_header":true,"date_column":0,"date_format":"%d-%m-%Y","amount_column":1,"description_column":2,"amount_is_signed":true})",
       missing("id"), too_short(0, "SaveProfileBody", 14),
       R"(["p1","P",null,";",true,0,"%Y-%m-%d",1,2,null,null,null,true])", too_short(13, "SaveProfileBody", 14)},
  });
}

TEST(RequestBodies, SettingsMailAndCurrency) {
  BodyWorld w;
  w.check({
      {"ToggleCurrencyBody", "POST", "/api/v1/currency/currencies/toggle", "@", "", R"({"code":"XXX","active":false})",
       missing("code"), too_short(0, "ToggleCurrencyBody", 2), R"(["XXX"])", too_short(1, "ToggleCurrencyBody", 2)},
      {"SaveRateBody", "POST", "/api/v1/currency/rates", "@", "",
       R"({"from_currency":"USD","rate":"0","date":"geen datum"})", missing("from_currency"),
       too_short(0, "SaveRateBody", 4), R"(["USD",null,"1.08"])", too_short(3, "SaveRateBody", 4)},
      {"BackupFileBody", "POST", "/api/v1/settings/backup/delete", "@", "", R"({"filename":"none.db"})",
       missing("filename"), too_short(0, "BackupFileBody", 2), R"(["none.db"])", ""},
      {"BackupFileBody", "POST", "/api/v1/settings/backup/preview", "@", "", R"({"filename":"none.db"})",
       missing("filename"), too_short(0, "BackupFileBody", 2), "", ""},
      {"BackupFileBody", "POST", "/api/v1/settings/backup/restore-from-list", "@", "", R"({"filename":"none.db"})",
       missing("filename"), too_short(0, "BackupFileBody", 2), "", ""},
      {"TestEmailBody", "POST", "/api/v1/settings/send-test-email", "@", "", R"({"to":""})", "",
       too_short(0, "TestEmailBody", 1), "[null]", ""},
      {"SendWeeklySummaryBody", "POST", "/api/v1/email/send-weekly-summary", "@", "", R"({"company_id":"default"})",
       "", too_short(0, "SendWeeklySummaryBody", 2), "[null]", too_short(1, "SendWeeklySummaryBody", 2)},
      {"FilterBody", "POST", "/api/v1/mailbox/filters", "@", "", R"({"name":"Facturen","require_attachment":"maybe"})",
       missing("name"), too_short(0, "FilterBody", 7), R"([null,"n"])", too_short(3, "FilterBody", 7)},
      {"FilterBody", "PUT", "/api/v1/mailbox/filters/999999", "@", "", R"({"name":"Facturen"})", missing("name"),
       too_short(0, "FilterBody", 7), R"([null,"n",false,null,null])", ""},
  });
}

// The particular cases each record's field list decides: types, ranges,
// nulls against defaults, enumeration texts, pairs and paths. The position
// at the end of a refusal is left out here; the tables above pin it.
TEST(RequestBodies, FieldCases) {
  BodyWorld w;
  const std::string syntax = "Failed to parse the request body as JSON: ";
  const std::string tpl = R"({"company_id":"default","name":"n","journal_id":"MEM","lines":[)";
  const std::string batch = R"({"items":[{"date":"2025-01-01","journal_id":"INK","description":"d","expense_account_id":"4000","counter_account_id":"1000","amount":"10.00","vat_rate":)";
  const std::string entry = R"({"journal_id":"BNK","bank_account_id":"1100","fiscal_year":2025,"entries":[{"date":"2025-01-02","amount":"1","description":"d","counter_account_id":"8000",)";
  const std::string report = R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},)";
  const std::string draft = R"({"suggestion":{"date":"d","description":"d","issues":[],"lines":[{"account_id":"8000","description":"d",)";
  const std::string measures = "`debit_minus_credit`, `credit_minus_debit`, `debit_total`, `credit_total`, `line_count`";
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    std::string body;
    int status;        // 0: the body reaches the handler
    std::string text;  // the refusal without its position
  };
  const std::vector<Case> cases{
      {"template flag as text", "POST", "/api/v1/templates", tpl + R"(],"is_recurring":"true"})", 422,
       kUnfit + R"(is_recurring: invalid type: string "true", expected a boolean)"},
      {"template day with a fraction", "POST", "/api/v1/templates", tpl + R"(],"recurring_day":1.0})", 422,
       kUnfit + "recurring_day: invalid type: floating point `1.0`, expected i32"},
      {"template day 40", "POST", "/api/v1/templates", tpl + R"(],"recurring_day":40,"is_recurring":null})", 0, ""},
      {"second line without side", "POST", "/api/v1/templates",
       tpl + R"({"account_id":"1","description":"d","debit_credit":"Debit"},{"account_id":"2","description":"d"}]})", 422,
       kUnfit + "lines[1]: missing field `debit_credit`"},
      {"batch rate 21", "POST", "/api/v1/journals/book-batch", batch + "21}]}", 0, ""},
      {"batch rate 21.0", "POST", "/api/v1/journals/book-batch", batch + "21.0}]}", 422,
       kUnfit + "items[0].vat_rate: invalid type: floating point `21.0`, expected u8"},
      {"batch rate 300", "POST", "/api/v1/journals/book-batch", batch + "300}]}", 422,
       kUnfit + "items[0].vat_rate: invalid value: integer `300`, expected u8"},
      {"batch rate -1", "POST", "/api/v1/journals/book-batch", batch + "-1}]}", 422,
       kUnfit + "items[0].vat_rate: invalid value: integer `-1`, expected u8"},
      {"bulk ids as text", "POST", "/api/v1/transactions/bulk", R"({"ids":["5"],"action":"open"})", 422,
       kUnfit + R"(ids[0]: invalid type: string "5", expected i64)"},
      {"run company twice", "POST", "/api/v1/templates/run-recurring", R"({"company_id":null,"company_id":null})", 422,
       kUnfit + "duplicate field `company_id`"},
      {"entry with the booking lines' key", "POST", "/api/v1/bank/book", entry + R"("debit_credit":"Credit"}]})", 422,
       kUnfit + "entries[0]: missing field `credit_debit`"},
      {"entry splits null", "POST", "/api/v1/bank/book", entry + R"("credit_debit":"credit","splits":null}]})", 0, ""},
      {"split without invoice", "POST", "/api/v1/bank/book", entry + R"("credit_debit":"Credit","splits":[{"amount":"1"}]}]})",
       422, kUnfit + "entries[0].splits[0]: missing field `invoice_ref`"},
      {"integration without credentials", "POST", "/api/v1/integrations", R"({"provider":"x","name":"n"})", 422,
       kUnfit + "missing field `credentials`"},
      {"integration interval null", "POST", "/api/v1/integrations",
       R"({"provider":"x","name":"n","credentials":null,"sync_interval_minutes":null})", 422,
       kUnfit + "sync_interval_minutes: invalid type: null, expected i64"},
      {"suggested debit as number", "POST", "/api/v1/integrations/drafts/update?id=1", draft + R"("debit":10,"credit":"0"}]}})",
       422, kUnfit + "suggestion.lines[0].debit: invalid type: integer `10`, expected a Decimal type representing a fixed-point number"},
      {"suggested line without credit", "POST", "/api/v1/integrations/drafts/update?id=1", draft + R"("debit":"10"}]}})",
       422, kUnfit + "suggestion.lines[0]: missing field `credit`"},
      {"user groups company null", "PUT", "/api/v1/auth/users/groups",
       R"({"user_id":"u","company_id":null,"groups":[]})", 422, kUnfit + "company_id: invalid type: null, expected a string"},
      {"user groups without groups", "PUT", "/api/v1/auth/users/groups", R"({"user_id":"u","company_id":"default"})", 422,
       kUnfit + "missing field `groups`"},
      {"new user groups null", "POST", "/api/v1/auth/users",
       R"({"username":"u","password":"p","display_name":"U","groups":null})", 422,
       kUnfit + "groups: invalid type: null, expected a sequence"},
      {"new user without groups", "POST", "/api/v1/auth/users", R"({"username":"u","password":"p","display_name":"U"})",
       400, "error.user.groups_required"},
      {"password user twice", "PUT", "/api/v1/auth/users/password",
       R"({"user_id":"u","user_id":"u","new_password":"x"})", 422, kUnfit + "duplicate field `user_id`"},
      {"api key with a name only", "POST", "/api/v1/auth/api-keys", R"({"name":"k"})", 422,
       kUnfit + "missing field `company_id`"},
      {"decision without id", "POST", "/api/v1/approvals/decide", R"({})", 422, kUnfit + "missing field `id`"},
      {"account type lower case", "POST", "/api/v1/ledger",
       R"({"company_id":"default","id":"4999","description":"d","account_type":"balance"})", 422,
       kUnfit + "account_type: unknown variant `balance`, expected `Balance` or `ProfitLoss`"},
      {"account type null", "POST", "/api/v1/ledger",
       R"({"company_id":"default","id":"4999","description":"d","account_type":null})", 400,
       syntax + "account_type: expected value"},
      {"account type one-key form with a value", "POST", "/api/v1/ledger",
       R"({"company_id":"default","id":"4999","description":"d","account_type":{"Balance":1}})", 422,
       kUnfit + "account_type.Balance: invalid type: integer `1`, expected unit"},
      {"account without description", "POST", "/api/v1/ledger", R"({"company_id":"default","id":"4999"})", 422,
       kUnfit + "missing field `description`"},
      {"seed flag as text", "POST", "/api/v1/demo/seed", R"({"wipe_existing":"true"})", 422,
       kUnfit + R"(wipe_existing: invalid type: string "true", expected a boolean)"},
      {"seed flag null", "POST", "/api/v1/demo/seed", R"({"wipe_existing":null})", 422,
       kUnfit + "wipe_existing: invalid type: null, expected a boolean"},
      {"minutes with a fraction", "POST", "/api/v1/time-entries", R"({"action":"a","minutes":1.5})", 422,
       kUnfit + "minutes: invalid type: floating point `1.5`, expected i64"},
      {"minutes 2000", "POST", "/api/v1/time-entries", R"({"action":"a","minutes":2000})", 400,
       "error.time_entry.over_24h"},
      {"workflow without clients", "POST", "/api/v1/workbench/bulk-workflow", R"({"company_ids":[],"status":"intake"})",
       400, "error.workbench.no_clients_selected"},
      {"share year as text", "POST", "/api/v1/annual-report/profit-shares",
       R"({"stakeholder_id":"s","fiscal_year":"2024","share_pct":"1"})", 422,
       kUnfit + R"(fiscal_year: invalid type: string "2024", expected i32)"},
      {"share year 2024.0", "POST", "/api/v1/annual-report/profit-shares",
       R"({"stakeholder_id":"s","fiscal_year":2024.0,"share_pct":"1"})", 422,
       kUnfit + "fiscal_year: invalid type: floating point `2024.0`, expected i32"},
      {"share percentage as number", "POST", "/api/v1/annual-report/profit-shares",
       R"({"stakeholder_id":"s","fiscal_year":2024,"share_pct":50})", 422,
       kUnfit + "share_pct: invalid type: integer `50`, expected a string"},
      {"share with stakeholder only", "POST", "/api/v1/annual-report/profit-shares", R"({"stakeholder_id":"s"})", 422,
       kUnfit + "missing field `fiscal_year`"},
      {"section detail as 1", "PUT", "/api/v1/annual-report/sections/update", R"({"id":1,"show_detail":1})", 422,
       kUnfit + "show_detail: invalid type: integer `1`, expected a boolean"},
      {"reorder second item", "POST", "/api/v1/annual-report/sections/reorder",
       R"({"items":[[12,3],{"id":13}]})", 422, kUnfit + "items[1]: missing field `sort_order`"},
      {"section key in another case", "POST", "/api/v1/annual-report/sections",
       R"({"parent":"pl_revenue","Label":"Omzet","sortOrder":1})", 422, kUnfit + "missing field `label`"},
      {"filed year beyond 32 bits", "POST", "/api/v1/vat/return-status",
       R"({"fiscal_year":2147483648,"period_type":"year","period_number":1})", 422,
       kUnfit + "fiscal_year: invalid value: integer `2147483648`, expected i32"},
      {"filed period type", "POST", "/api/v1/vat/return-status",
       R"({"fiscal_year":2024,"period_type":"week","period_number":2147483648,"rubrieken":[1]})", 400,
       "error.invalid_period_type"},
      {"worksheet company null", "POST", "/api/v1/vat/suppletie/pdf", R"({"company_name":null,"fiscal_year":2024,"rows":[]})",
       422, kUnfit + "company_name: invalid type: null, expected a string"},
      {"worksheet row without label", "POST", "/api/v1/vat/suppletie/pdf",
       R"({"fiscal_year":2024,"rows":[{"rubriek":"1a"}]})", 422, kUnfit + "rows[0]: missing field `label`"},
      {"worksheet amount as number", "POST", "/api/v1/vat/suppletie/pdf",
       R"({"fiscal_year":2024,"rows":[{"rubriek":"1a","label":"l","verschil":125.5}]})", 422,
       kUnfit + "rows[0].verschil: invalid type: floating point `125.5`, expected a string"},
      {"sale price as number", "POST", "/api/v1/margin/goods/sell",
       R"({"good_id":"g","sale_date":"2024-01-01","sale_price":10})", 422,
       kUnfit + "sale_price: invalid type: integer `10`, expected a string"},
      {"measure null", "POST", "/api/v1/custom-reports/preview", report + R"("measure":null}})", 400,
       syntax + "config.measure: expected value"},
      {"measure number", "POST", "/api/v1/custom-reports/preview", report + R"("measure":5}})", 400,
       syntax + "config.measure: expected value"},
      {"measure unknown", "POST", "/api/v1/custom-reports/preview", report + R"("measure":"total"}})", 422,
       kUnfit + "config.measure: unknown variant `total`, expected one of " + measures},
      {"measure one-key form", "POST", "/api/v1/custom-reports/preview", report + R"("measure":{"line_count":null}}})", 0,
       ""},
      {"filter null", "POST", "/api/v1/custom-reports/preview", report + R"("filter":null}})", 422,
       kUnfit + "config.filter: invalid type: null, expected struct ReportFilter"},
      {"sort null", "POST", "/api/v1/custom-reports/preview", report + R"("sort":null}})", 422,
       kUnfit + "config.sort: invalid type: null, expected struct SortSpec"},
      {"range of one", "POST", "/api/v1/custom-reports/preview", report + R"("filter":{"account_range":["4000"]}}})", 422,
       kUnfit + "config.filter.account_range: invalid length 1, expected a tuple of size 2"},
      {"range as text", "POST", "/api/v1/custom-reports/preview", report + R"("filter":{"account_range":"4000"}}})", 422,
       kUnfit + R"(config.filter.account_range: invalid type: string "4000", expected a tuple of size 2)"},
      {"range of three", "POST", "/api/v1/custom-reports/preview",
       report + R"("filter":{"account_range":["4000","4500","4999"]}}})", 400,
       syntax + "config.filter.account_range: trailing characters"},
      {"date range without end", "POST", "/api/v1/custom-reports/preview",
       report + R"("filter":{"date_range":{"from":"2024-01-01"}}}})", 422,
       kUnfit + "config.filter.date_range: missing field `to`"},
      {"singular dimension filter", "POST", "/api/v1/custom-reports/preview",
       report + R"("filter":{"dimension_filter":[1]}}})", 0, ""},
      {"definition without columns", "POST", "/api/v1/custom-reports/preview", R"({"config":{"rows":{"type":"account"}}})",
       422, kUnfit + "config: missing field `columns`"},
      {"overwrite null", "POST", "/api/v1/budgets/copy-from", R"({"source_year":2024,"target_year":2025,"overwrite":null})",
       422, kUnfit + "overwrite: invalid type: null, expected a boolean"},
      {"multiplier as number", "POST", "/api/v1/budgets/copy-from",
       R"({"source_year":2024,"target_year":2025,"multiplier":1.5})", 422,
       kUnfit + "multiplier: invalid type: floating point `1.5`, expected a string"},
      {"tag transaction as text", "POST", "/api/v1/analysis/lines/tag-batch",
       R"({"tags":[{"transaction_id":"12","line_nr":1,"dimension_id":"d","value_id":"v"}]})", 422,
       kUnfit + R"(tags[0].transaction_id: invalid type: string "12", expected i64)"},
      {"budget without items", "POST", "/api/v1/budgets/bulk", R"({"fiscal_year":2024})", 422,
       kUnfit + "missing field `items`"},
      {"target scope null", "POST", "/api/v1/account-rules/exclusions",
       R"({"scope":"global","match_type":"prefix","pattern":"9","target_scope":null})", 422,
       kUnfit + "target_scope: invalid type: null, expected a string"},
      {"exclusion without scope and pattern", "POST", "/api/v1/account-rules/exclusions", R"({"match_type":"prefix"})",
       422, kUnfit + "missing field `scope`"},
      {"imported pattern as number", "POST", "/api/v1/account-rules/import",
       R"({"data":{"exclusions":[{"scope":"global","match_type":"prefix","pattern":"1"},{"scope":"global","match_type":"prefix","pattern":"2"},{"scope":"global","match_type":"prefix","pattern":5}]}})",
       422, kUnfit + "data.exclusions[2].pattern: invalid type: integer `5`, expected a string"},
      {"kinds null", "POST", "/api/v1/account-rules/copy-from-company",
       R"({"source_company_id":"default","target_company_id":"default","kinds":null})", 422,
       kUnfit + "kinds: invalid type: null, expected a sequence"},
      {"rule ids as text", "POST", "/api/v1/account-rules/copy-from-company",
       R"({"source_company_id":"default","target_company_id":"default","rule_ids":["3"]})", 422,
       kUnfit + R"(rule_ids[0]: invalid type: string "3", expected i64)"},
      {"learned rate 300", "POST", "/api/v1/ocr/learn", R"({"supplier":"s","account_id":"4000","vat_rate":300})", 422,
       kUnfit + "vat_rate: invalid value: integer `300`, expected u8"},
      {"learned rate 21.0", "POST", "/api/v1/ocr/learn", R"({"supplier":"s","account_id":"4000","vat_rate":21.0})", 422,
       kUnfit + "vat_rate: invalid type: floating point `21.0`, expected u8"},
      {"learned blank supplier", "POST", "/api/v1/ocr/learn", R"({"supplier":" \t ","account_id":"4000"})", 400,
       "supplier + account_id required"},
      {"step completed as text", "PUT", "/api/v1/yearend/2024/checklist/inventory", R"({"completed":"true"})", 422,
       kUnfit + R"(completed: invalid type: string "true", expected a boolean)"},
      {"profile separator key in capitals", "POST", "/api/v1/bank/profiles",
       R"({"id":"p","name":"P","Delimiter":";","has_header":true,"date_column":0,"date_format":"f","amount_column":1,"description_column":2,"amount_is_signed":true})",
       422, kUnfit + "missing field `delimiter`"},
      {"profile column 2.0", "POST", "/api/v1/bank/profiles",
       R"({"id":"p","name":"P","delimiter":";","has_header":true,"date_column":0,"date_format":"f","amount_column":2.0,"description_column":2,"amount_is_signed":true})",
       422, kUnfit + "amount_column: invalid type: floating point `2.0`, expected i32"},
      {"currency flag as text", "POST", "/api/v1/currency/currencies/toggle", R"({"code":"USD","active":"true"})", 422,
       kUnfit + R"(active: invalid type: string "true", expected a boolean)"},
      {"currency without flag", "POST", "/api/v1/currency/currencies/toggle", R"({"code":"USD"})", 422,
       kUnfit + "missing field `active`"},
      {"rate as number", "POST", "/api/v1/currency/rates", R"({"from_currency":"USD","rate":1.08,"date":"x"})", 422,
       kUnfit + "rate: invalid type: floating point `1.08`, expected a string"},
      {"test mail without address", "POST", "/api/v1/settings/send-test-email", R"({})", 400, "Email address is required"},
      {"filter enabled null", "POST", "/api/v1/mailbox/filters", R"({"name":"n","enabled":null})", 422,
       kUnfit + "enabled: invalid type: null, expected a boolean"},
      {"filter attachment null", "POST", "/api/v1/mailbox/filters", R"({"name":"n","require_attachment":null})", 422,
       kUnfit + "require_attachment: invalid type: null, expected a string"},
      {"filter order 2.0", "POST", "/api/v1/mailbox/filters", R"({"name":"n","sort_order":2.0})", 422,
       kUnfit + "sort_order: invalid type: floating point `2.0`, expected i64"},
      {"filter order -1", "POST", "/api/v1/mailbox/filters", R"({"name":"n","sort_order":-1})", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = w.send(c.method, c.path, c.body);
    if (c.status == 0) {
      EXPECT_FALSE(refused_by_reader(r)) << r.status << " " << r.body;
      continue;
    }
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.text.rfind("Failed to ", 0) == 0) {
      EXPECT_EQ(r.body.substr(0, r.body.rfind(" at line ")), c.text);
    } else {
      EXPECT_EQ(r.json()["error"], c.text) << r.body;
    }
  }
}

// An absent list of kinds copies both kinds; an empty one copies nothing.
TEST(RequestBodies, CopyKindsDefaultOnlyWhenAbsent) {
  BodyWorld w;
  auto& api = w.auth().api();
  api.add_company("acme");
  api.exec("INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern, target_scope) "
           "VALUES ('company', 'default', 'prefix', '99', 'pl_all')");
  const std::string copy = "/api/v1/account-rules/copy-from-company";
  auto r = w.send("POST", copy, R"({"source_company_id":"default","target_company_id":"acme","kinds":[]})");
  EXPECT_EQ(r.body, R"({"copied_suggestions":0,"copied_exclusions":0})");
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM account_exclusion_rules WHERE company_id = 'acme'"), 0);
  // The array form names its target by position: the query names it for the
  // company check, which the record must then agree with.
  r = w.send("POST", copy + "?company_id=acme", R"(["default","acme"])");
  EXPECT_EQ(r.json()["copied_exclusions"], 1) << r.body;
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM account_exclusion_rules WHERE company_id = 'acme'"), 1);
}

// The set-up body's defaults reach the stored integration: an absent
// configuration is the empty object, a null one is stored as null, and the
// shortest array takes the interval of 15 minutes.
TEST(RequestBodies, IntegrationSetUpDefaultsAreStored) {
  BodyWorld w;
  auto& api = w.auth().api();
  api.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('default', 'MEM', 'Memoriaal', 'Memorial')");
  struct Case {
    std::string body;
    std::string stored;  // config_json | sync_interval_minutes | sandbox | sync_journal_id
  };
  const std::vector<Case> cases{
      {R"({"provider":"mollie","name":"a","sandbox":true,"credentials":{"api_key":"test_abc"}})", "{}|15|1|NULL"},
      {R"({"provider":"mollie","name":"b","sandbox":true,"credentials":{"api_key":"test_abc"},"config":null})",
       "null|15|1|NULL"},
      {R"([null,"mollie","c",true,{"api_key":"test_abc"}])", "{}|15|1|NULL"},
      {R"([null,"mollie","d",true,{"api_key":"test_abc"},{"fee_pattern":"separate"},"MEM",30])",
       R"({"fee_pattern":"separate"}|30|1|MEM)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = w.send("POST", "/api/v1/integrations", c.body);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string id = r.json()["id"];
    EXPECT_EQ(w.auth().text("SELECT config_json || '|' || sync_interval_minutes || '|' || sandbox || '|' || "
                            "IFNULL(sync_journal_id, 'NULL') FROM integrations WHERE id = ?1",
                            {id}),
              c.stored);
  }
}

// What the routes store of the defaults and optional values their bodies
// give: the filed return's snapshot as JSON text (none for null), the
// mailbox filter's three defaults and the rate's target currency.
TEST(RequestBodies, StoredDefaultsOfFilingsFiltersAndRates) {
  BodyWorld w;
  auto& auth = w.auth();
  struct Filing {
    std::string body;
    std::string stored;
  };
  const std::vector<Filing> filings{
      {R"({"fiscal_year":2024,"period_type":"quarter","period_number":1,"rubrieken":{"1a":"100.00","5b":[1,2]}})",
       R"({"1a":"100.00","5b":[1,2]})"},
      {R"({"fiscal_year":2024,"period_type":"quarter","period_number":2,"rubrieken":"tekst"})", R"("tekst")"},
      {R"({"fiscal_year":2024,"period_type":"quarter","period_number":3,"rubrieken":null})", "NULL"},
      {R"([null,2024,"quarter",4])", "NULL"},
  };
  for (const auto& f : filings) {
    SCOPED_TRACE(f.body);
    const auto r = w.send("POST", "/api/v1/vat/return-status", f.body);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  EXPECT_EQ(auth.text("SELECT group_concat(IFNULL(rubrieken_json, 'NULL') || '|' || IFNULL(reference, '-'), ';') FROM "
                      "(SELECT * FROM vat_return_status WHERE company_id = 'default' ORDER BY period_number)"),
            R"({"1a":"100.00","5b":[1,2]}|-;"tekst"|-;NULL|-;NULL|-)");

  auto r = w.send("POST", "/api/v1/mailbox/filters", R"({"name":"Facturen"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(auth.text("SELECT company_id || '|' || enabled || '|' || require_attachment || '|' || sort_order || '|' || "
                      "IFNULL(sender_pattern, 'NULL') FROM mailbox_filters WHERE name = 'Facturen'"),
            "default|1|any|0|NULL");

  for (const char* body : {R"({"from_currency":"USD","rate":"1.08","date":"2024-01-02"})",
                           R"({"from_currency":"GBP","to_currency":null,"rate":"1.17","date":"2024-01-02"})"}) {
    SCOPED_TRACE(body);
    r = w.send("POST", "/api/v1/currency/rates", body);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  EXPECT_EQ(auth.text("SELECT group_concat(from_currency || '>' || to_currency || '=' || rate, ';') FROM "
                      "(SELECT * FROM exchange_rates WHERE date = '2024-01-02' ORDER BY from_currency)"),
            "GBP>EUR=1.17;USD>EUR=1.08");
}

// The sign-on queries: the first missing required key and a key given twice.
TEST(SignOnQueries, RefusalsNameTheKey) {
  BodyWorld w;
  const std::string refused = "Failed to deserialize query string: ";
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::string body;  // whole text; for a JSON error its "error"
  };
  const std::vector<Case> cases{
      {"GET", "/api/v1/oauth/login", 400, refused + "missing field `provider`"},
      {"GET", "/api/v1/oauth/login?redirect_uri=https%3A%2F%2Fbooks.example%2Fcb", 400, refused + "missing field `provider`"},
      {"GET", "/api/v1/oauth/login?provider=a&provider=b", 400, refused + "duplicate field `provider`"},
      {"GET", "/api/v1/oauth/callback?state=x", 400, refused + "missing field `code`"},
      {"GET", "/api/v1/oauth/callback?error=access_denied&error_description=no", 400, refused + "missing field `code`"},
      {"DELETE", "/api/v1/oauth/providers/delete?id=a&id=b", 400, refused + "duplicate field `id`"},
      {"DELETE", "/api/v1/oauth/providers/delete", 404, "OAuthProvider '' not found"},
      {"DELETE", "/api/v1/oauth/providers/delete?other=1", 404, "OAuthProvider '' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto r = w.send(c.method, c.target, "");
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 404) {
      EXPECT_EQ(r.json()["error"], c.body);
    } else {
      EXPECT_EQ(r.body, c.body);
    }
  }
}

// The provider list: keys in order, flags from integers, no secret, and a
// column that cannot be read ends the request.
TEST(SignOnRows, ProviderListIsWrittenFromItsRows) {
  BodyWorld w;
  auto& api = w.auth().api();
  api.exec("INSERT INTO oauth_providers (id, name, enabled, issuer_url, client_id, client_secret, scopes, "
           "auto_create_users, default_role) VALUES ('a', 'Beta', 1, 'https://b.example', 'cb', 'secret-b', 'openid', 2, "
           "'Readonly'), ('b', 'Alpha', 0, 'https://a.example', 'ca', 'secret-a', '', 0, 'Boekhouder')");
  auto r = w.get("/api/v1/oauth/providers");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body,
            R"({"items":[{"id":"b","name":"Alpha","enabled":false,"issuer_url":"https://a.example","client_id":"ca",)"
            R"("scopes":"","auto_create_users":false,"default_role":"Boekhouder"},)"
            R"({"id":"a","name":"Beta","enabled":true,"issuer_url":"https://b.example","client_id":"cb",)"
            R"("scopes":"openid","auto_create_users":true,"default_role":"Readonly"}]})");
  api.exec("UPDATE oauth_providers SET enabled = 'yes' WHERE id = 'a'");
  r = w.get("/api/v1/oauth/providers");
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(error_key(r), "error.storage");
  api.exec("DELETE FROM oauth_providers");
  EXPECT_EQ(w.get("/api/v1/oauth/providers").body, R"({"items":[]})");
}

// A profit share is read and written back with the same keys in the same
// order; id and company_id are null without a value, notes is left out.
TEST(SignOnRows, ProfitShareIsReadAndWrittenAlike) {
  BodyWorld w;
  auto& api = w.auth().api();
  api.exec("INSERT INTO stakeholders (id, company_id, name, role, share_pct, interest_rate_pct, sort_order) "
           "VALUES ('s1', 'default', 'Anna', 'partner', '50.00', '0', 0), "
           "('s2', 'default', 'Bram', 'partner', '50.00', '0', 1)");
  auto r = w.send("POST", "/api/v1/annual-report/profit-shares",
                  R"({"id":7,"stakeholder_id":"s1","fiscal_year":2024,"share_pct":"60.50"})");
  ASSERT_EQ(r.status, 200) << r.body;
  r = w.send("POST", "/api/v1/annual-report/profit-shares",
             R"([null,"default","s2",2024,"39.50","1250.00","vaste vergoeding"])");
  ASSERT_EQ(r.status, 200) << r.body;
  r = w.get("/api/v1/annual-report/profit-shares?company_id=default&fiscal_year=2024");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto items = r.json()["items"];
  ASSERT_EQ(items.size(), 2u) << r.body;
  ASSERT_TRUE(items[0]["id"].is_number_integer());
  EXPECT_NE(items[0]["id"], 7);  // the body's id is not read
  EXPECT_EQ(r.body, R"({"items":[{"id":)" + items[0]["id"].dump() +
                        R"(,"company_id":"default","stakeholder_id":"s1","fiscal_year":2024,"share_pct":"60.50",)"
                        R"("fixed_interest_amount":"0"},{"id":)" + items[1]["id"].dump() +
                        R"(,"company_id":"default","stakeholder_id":"s2","fiscal_year":2024,"share_pct":"39.50",)"
                        R"("fixed_interest_amount":"1250.00","notes":"vaste vergoeding"}]})");
  // A body whose fixed interest is null is refused; one without it takes "0".
  r = w.send("POST", "/api/v1/annual-report/profit-shares",
             R"({"stakeholder_id":"s1","fiscal_year":2024,"share_pct":"1","fixed_interest_amount":null})");
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.body, kUnfit + "fixed_interest_amount: invalid type: null, expected a string at line 1 column 86");
}

// The configuration records of the integrations have no route of their own:
// they are read straight from a stored document, and a document that does
// not fit a record gives that record's empty form as a whole.
TEST(StoredConfigurations, PaymentBookingRecords) {
  using namespace morvinta::integrations;
  using Json = nlohmann::ordered_json;
  struct Case {
    std::string name;
    std::string document;
    bool stripe;
    std::optional<std::string> balance;
    FeePattern fee;
    std::optional<std::string> revenue;
    AutoConfirmMode confirm;
  };
  const auto none = std::optional<std::string>();
  const std::vector<Case> cases{
      {"empty object", "{}", false, none, FeePattern::InBooking, none, AutoConfirmMode::Never},
      {"not an object", "\"text\"", false, none, FeePattern::InBooking, none, AutoConfirmMode::Never},
      {"both records' keys", R"({"bank_account_id":"1100","bank_mollie_account_id":"1105","fee_pattern":"separate","x":[1]})",
       false, "1105", FeePattern::Separate, none, AutoConfirmMode::Never},
      {"one-key object", R"({"bank_mollie_account_id":"1105","fee_pattern":{"separate":null},"auto_confirm_mode":{"always":null}})",
       false, "1105", FeePattern::Separate, none, AutoConfirmMode::Always},
      {"case of a variant", R"({"bank_mollie_account_id":"1105","fee_pattern":"Separate"})", false, none,
       FeePattern::InBooking, none, AutoConfirmMode::Never},
      {"one-key object with a value", R"({"bank_mollie_account_id":"1105","fee_pattern":{"separate":true}})", false,
       none, FeePattern::InBooking, none, AutoConfirmMode::Never},
      {"two keys", R"({"bank_mollie_account_id":"1105","fee_pattern":{"separate":null,"in_booking":null}})", false,
       none, FeePattern::InBooking, none, AutoConfirmMode::Never},
      {"array of four", R"(["1105",null,"separate","8000"])", false, "1105", FeePattern::Separate, "8000",
       AutoConfirmMode::Never},
      {"array of three", R"(["1105",null,"separate"])", false, none, FeePattern::InBooking, none,
       AutoConfirmMode::Never},
      {"array of six", R"(["1105",null,"separate","8000","never",null])", false, none, FeePattern::InBooking, none,
       AutoConfirmMode::Never},
      {"stripe", R"({"bank_stripe_account_id":"1106","default_revenue_account_id":"8000","auto_confirm_mode":"green_only"})",
       true, "1106", FeePattern::InBooking, "8000", AutoConfirmMode::GreenOnly},
      {"stripe unused field", R"({"bank_stripe_account_id":"1106","default_revenue":5})", true, none,
       FeePattern::InBooking, none, AutoConfirmMode::Never},
      {"stripe array of five", R"(["1106",null,"8000","separate",null])", true, "1106", FeePattern::Separate, "8000",
       AutoConfirmMode::Never},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = Json::parse(c.document);
    const auto read = c.stripe ? read_stripe_booking_config(doc) : read_mollie_booking_config(doc);
    EXPECT_EQ(read.bank_mollie_account_id, c.balance);
    EXPECT_EQ(read.fee_pattern, c.fee);
    EXPECT_EQ(read.default_revenue_account_id, c.revenue);
    EXPECT_EQ(read.auto_confirm_mode, c.confirm);
  }
}

TEST(StoredConfigurations, SettlementPayoutAndPayrollRecords) {
  using namespace morvinta::integrations;
  using Json = nlohmann::ordered_json;
  const auto settlement = read_mollie_settlement_config(
      Json::parse(R"({"bank_mollie_account_id":"1105","fee_pattern":"separate","bank_account_id":"1100"})"));
  EXPECT_EQ(settlement.bank_account_id, "1100");
  EXPECT_EQ(settlement.bank_mollie_account_id, "1105");
  for (const char* unfit : {R"({"bank_account_id":5,"bank_mollie_account_id":"1105"})", "[]", R"(["1100"])", "null"}) {
    SCOPED_TRACE(unfit);
    const auto read = read_mollie_settlement_config(Json::parse(unfit));
    EXPECT_EQ(read.bank_account_id, std::nullopt);
    EXPECT_EQ(read.bank_mollie_account_id, std::nullopt);
  }
  const auto webshop = read_webshop_booking_config(
      Json::parse(R"({"vat_account_id":"1500","auto_confirm_mode":{"green_only":null},"shop_url":"https://x"})"));
  EXPECT_EQ(webshop.vat_account_id, "1500");
  EXPECT_EQ(webshop.auto_confirm_mode, AutoConfirmMode::GreenOnly);
  EXPECT_EQ(read_webshop_booking_config(Json::parse(R"(["1100","8000","1500"])")).vat_account_id, "1500");
  for (const char* unfit : {R"(["1100","8000"])", R"({"vat_account_id":"1500","auto_confirm_mode":null})",
                            R"({"vat_account_id":"1500","auto_confirm_mode":{"always":1}})"}) {
    SCOPED_TRACE(unfit);
    const auto read = read_webshop_booking_config(Json::parse(unfit));
    EXPECT_EQ(read.vat_account_id, std::nullopt);
    EXPECT_EQ(read.auto_confirm_mode, AutoConfirmMode::Never);
  }
  const auto payout = read_stripe_payout_config(Json::parse(R"(["1100",null])"));
  EXPECT_EQ(payout.bank_account_id, "1100");
  EXPECT_EQ(payout.bank_stripe_account_id, std::nullopt);

  const PayrollBookingConfig defaults;
  auto payroll = read_payroll_booking_config(Json::parse(R"({"netto_te_betalen_account_id":"1999","bruto_loon_account_id":null})"));
  EXPECT_EQ(payroll.netto_te_betalen_account_id, "1840");
  EXPECT_EQ(payroll.bruto_loon_account_id, "4100");
  payroll = read_payroll_booking_config(Json::parse("[]"));
  EXPECT_EQ(payroll.sociale_lasten_te_betalen_account_id, defaults.sociale_lasten_te_betalen_account_id);
  payroll = read_payroll_booking_config(Json::parse(R"(["4000"])"));
  EXPECT_EQ(payroll.bruto_loon_account_id, "4000");
  EXPECT_EQ(payroll.sociale_lasten_kosten_account_id, "4110");
  payroll = read_payroll_booking_config(Json::parse(R"({"auto_confirm_mode":{"always":null},"loonheffing_account_id":"1821"})"));
  EXPECT_EQ(payroll.auto_confirm_mode, AutoConfirmMode::Always);
  EXPECT_EQ(payroll.loonheffing_account_id, "1821");

  const auto service = read_payroll_service_config(Json::parse(R"({"company_id":"","mock_base_url":"","Company_id":"x"})"), "company_id");
  EXPECT_EQ(service.identifier, "");
  EXPECT_EQ(service.mock_base_url, "");
  const auto unfit = read_payroll_service_config(Json::parse(R"({"company_id":7,"mock_base_url":"http://x"})"), "company_id");
  EXPECT_EQ(unfit.identifier, std::nullopt);
  EXPECT_EQ(unfit.mock_base_url, std::nullopt);
}

}  // namespace
