// The request bodies of the bookkeeping core, sign-in, relations, VAT, bank,
// integrations, currencies, administration, rules, the annual report, custom
// reports, analysis dimensions and budgets, each sent through its real route:
// a sample in object form reaches the handler, and the empty array, the empty
// object and a few telling bodies give exactly the reader's outcome (record
// name, field count, declaration order, defaults and which array elements
// may be left off).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/sign_on_bodies_fixture.hpp"

namespace morvinta::core_bodies_test {
namespace {

using body_outcomes::missing;
using body_outcomes::too_short;
using records_test::BodyWorld;

const std::string kAccepted = "accepted";


struct Case {
  std::string body;
  std::string outcome;
};

struct BodyRow {
  std::string record;
  std::string method;
  std::string path;
  std::string sample;       // object form; reaches the handler
  std::string empty_array;  // outcome of []
  std::string empty_object;  // outcome of {}
  std::vector<Case> more{};
};

const std::string kTrigger = R"({"type":"journal","journal_id":"MEMO"})";
const std::string kConfig = R"({"rows":{"type":"account"},"columns":{"type":"total"}})";

std::vector<BodyRow> journal_and_sign_in_rows() {
  const std::string booking =
      R"("company_id":"default","id":0,"journal_id":"MEMO","description":"x","period_number":1,)"
      R"("fiscal_year":2025,"date":"2025-01-15")";
  const std::string line = R"("line_nr":1,"account_id":"4000","effective_date":"2025-01-15","description":"r")";
  return {
      {"Transaction", "POST", "/api/v1/journals/book", "{" + booking + R"(,"lines":[]})",
       too_short(0, "Transaction", 11), missing("company_id"),
       {{"{" + booking + "}", missing("lines")},
        {"{" + booking + R"(,"lines":[{}]})", "lines[0]: " + missing("line_nr")},
        {"{" + booking + R"(,"lines":[{)" + line + R"(,"amount":12.5,"debit_credit":"Debit"}]})",
         "lines[0].amount: invalid type: floating point `12.5`, expected a Decimal type representing a fixed-point "
         "number"},
         {"{" + booking + R"(,"lines":[{)" + line + R"(,"amount":"12.50","debit_credit":"credit"}]})",
         "lines[0].debit_credit: unknown variant `credit`, expected `Debit` or `Credit`"},
        {"{" + booking + R"(,"lines":[{)" + line + R"(,"amount":"12.50","debit_credit":1}]})",
         "syntax: lines[0].debit_credit: expected value"},
        {R"({"period_number":256})", "period_number: invalid value: integer `256`, expected u8"},
        {R"({"period_number":-1})", "period_number: invalid value: integer `-1`, expected u8"},
        {R"({"fiscal_year":7.5})", "fiscal_year: invalid type: floating point `7.5`, expected i32"},
        {R"({"currency":5})", "currency: invalid type: integer `5`, expected a string"},
        {R"({"date":"2024-03"})", "date: premature end of input"},
        {R"({"date":31})", "date: invalid type: integer `31`, expected a formatted date string"},
        {R"({"lines":null})", "lines: invalid type: null, expected a sequence"},
        {R"({"id":1,"id":1})", "duplicate field `id`"},
        {R"({"company_id":"default","Id":1})", missing("id")},
        {R"({"company_id":"default","\u0069d":"5"})", "id: invalid type: string \"5\", expected i64"},
        {R"({"memo":{"a":[1,{"b":null}]},"memo":2,"company_id":"default"})", missing("id")},
        {R"({"memo":abc})", "syntax: memo: expected value"},
        {R"({"lines":[{"line_nr":1,}]})", "syntax: lines[0].?: trailing comma"},
        {R"({"company_id":"default",})", "syntax: trailing comma"},
        {"{" + booking + R"(,"lines":[]} and more)", kAccepted},
        {R"({"exchange_rate":1.1})",
         "exchange_rate: invalid type: floating point `1.1`, expected a Decimal type representing a fixed-point "
         "number"}}},
      {"Transaction", "PUT", "/api/v1/transactions/update", "{" + booking + R"(,"lines":[]})",
       too_short(0, "Transaction", 11), missing("company_id")},
      {"Journal", "POST", "/api/v1/journals",
       R"({"company_id":"default","id":"J1","description":"d","journal_type":"Memorial"})", too_short(0, "Journal", 4),
       missing("company_id"),
       {{R"({"journal_type":"memorial"})",
         "journal_type: unknown variant `memorial`, expected one of `Opening`, `Purchase`, `Sales`, `Bank`, `Cash`, "
         "`Memorial`"},
        {R"({"id":7})", "id: invalid type: integer `7`, expected a string"}}},
      {"Journal", "PUT", "/api/v1/journals/update",
       R"({"company_id":"default","id":"NOPE","description":"d","journal_type":"Bank"})", too_short(0, "Journal", 4),
       missing("company_id")},
      {"ImportEntriesBody", "POST", "/api/v1/journals/import-entries", R"({"entries":[]})",
       too_short(0, "ImportEntriesBody", 2), missing("entries"),
       {{R"({"entries":[{"date":"31-12-2024","description":"d","lines":[{}]}]})",
         "entries[0].lines[0]: " + missing("account_id")},
        {R"({"entries":[{"date":"x","lines":[]}]})", "entries[0]: " + missing("description")}}},
      {"BatchBody", "POST", "/api/v1/journals/book-batch", R"({"items":[]})", too_short(0, "BatchBody", 2),
       missing("items"),
       {{R"({"items":[{"date":"x","journal_id":"MEMO","description":"d","expense_account_id":"4000",)"
         R"("counter_account_id":"1000"}]})",
         "items[0]: " + missing("amount")}}},
      {"QuickBookBody", "POST", "/api/v1/transactions/quick-book",
       R"({"kind":"other","amount_inc_vat":"121.00","vat_rate":21,"date":"2025-01-15","category_account_id":"4000",)"
       R"("payment_account_id":"1000"})",
       too_short(0, "QuickBookBody", 9), missing("kind"),
       {{R"({"amount_inc_vat":121})", "amount_inc_vat: invalid type: integer `121`, expected a string"},
        {R"({"vat_rate":21.0})", "vat_rate: invalid type: floating point `21.0`, expected u8"}}},
      {"LoginRequest", "POST", "/api/v1/auth/login", R"({"username":"nobody","password":"x"})",
       too_short(0, "LoginRequest", 2), missing("username"), {{R"(["nobody"])", too_short(1, "LoginRequest", 2)}}},
      {"SetupBody", "POST", "/api/v1/auth/setup", R"({"username":"first","password":"secret-password"})",
       too_short(0, "SetupBody", 3), missing("username")},
      {"TotpVerifyBody", "POST", "/api/v1/auth/totp/verify", R"({"code":"000000"})", too_short(0, "TotpVerifyBody", 1),
       missing("code"), {{R"({"code":123456})", "code: invalid type: integer `123456`, expected a string"}}},
      {"TotpDisableBody", "POST", "/api/v1/auth/totp/disable", R"({"password":"wrong"})",
       too_short(0, "TotpDisableBody", 1), missing("password")},
      {"ResetPasswordTokenBody", "POST", "/api/v1/auth/reset-password-token",
       R"({"token":"none","new_password":"another-password"})", too_short(0, "ResetPasswordTokenBody", 2),
       missing("token")},
      {"ForgotPasswordBody", "POST", "/api/v1/auth/forgot-password", R"({"email":"nobody@example.com"})",
       too_short(0, "ForgotPasswordBody", 1), missing("email")},
      {"InviteClientBody", "POST", "/api/v1/auth/invite-client",
       R"({"company_id":"nowhere","email":"client@example.com","display_name":"Klant"})",
       too_short(0, "InviteClientBody", 4), missing("company_id"),
       {{R"({"company_id":"nowhere","email":"e","display_name":"K","group_ids":["a",1]})",
         "group_ids[1]: invalid type: integer `1`, expected a string"}}},
      {"UpdateUserBody", "PUT", "/api/v1/auth/users/update", R"({"id":"nobody","active":null})",
       too_short(0, "UpdateUserBody", 4), missing("id"),
       {{R"(["nobody","Naam"])", too_short(2, "UpdateUserBody", 4)},
        {R"({"id":"nobody","active":"yes"})", "active: invalid type: string \"yes\", expected a boolean"}}},
  };
}

std::vector<BodyRow> master_data_rows() {
  const std::string relation =
      R"("company_id":"default","id":"R1","name":"Klant","tax_registration_country":"NL",)"
      R"("street_address":{"street":"Dorpsstraat 1","city":"Urk","postal_code":"8321 AA","country":"NL"})";
  const std::string profile =
      R"("id":"p1","name":"Bank","delimiter":";","date_column":0,"date_format":"%Y-%m-%d","amount_column":1,)"
      R"("description_column":2,"amount_is_signed":true)";
  return {
      {"Relation", "POST", "/api/v1/relations", "{" + relation + R"(,"bank_accounts":[]})", too_short(0, "Relation", 14),
       missing("company_id"),
       {{"{" + relation + "}", missing("bank_accounts")},
        {R"({"street_address":{"street":"s"}})", "street_address: " + missing("city")},
        {"{" + relation + R"(,"bank_accounts":[{"account_nr":"NL01"},{"bank_id":"b"}]})",
         "bank_accounts[1]: " + missing("account_nr")},
        {R"(["default","R1","Klant",null,null,null,null,null,null,"NL",null,["s","c","p","NL"],null])",
         too_short(13, "Relation", 14)}}},
      {"Relation", "PUT", "/api/v1/relations/update", "{" + relation + R"(,"bank_accounts":[]})",
       too_short(0, "Relation", 14), missing("company_id")},
      {"ApplyBody", "POST", "/api/v1/coa-templates/apply", R"({"template_id":"none"})", too_short(0, "ApplyBody", 3),
       missing("template_id"), {{R"(["default"])", too_short(1, "ApplyBody", 3)}}},
      {"VatCode", "POST", "/api/v1/vat/codes", R"({"company_id":"default","id":"V1","description":"d","rate":"21.00"})",
       too_short(0, "VatCode", 6), missing("company_id"),
       {{R"({"rate":21})",
         "rate: invalid type: integer `21`, expected a Decimal type representing a fixed-point number"},
        {R"({"rate":"abc"})",
         "rate: invalid value: string \"abc\", expected a Decimal type representing a fixed-point number"},
        {R"(["default","V1","d","21",null])", too_short(5, "VatCode", 6)}}},
      {"VatCode", "PUT", "/api/v1/vat/codes/update",
       R"({"company_id":"default","id":"NOPE","description":"d","rate":"9"})", too_short(0, "VatCode", 6),
       missing("company_id")},
      {"VatRatePeriod", "POST", "/api/v1/vat/rates",
       R"({"company_id":"default","vat_code_id":"NOPE","rate":"21","valid_from":"2025-01-01","valid_to":null})",
       too_short(0, "VatRatePeriod", 7), missing("company_id"),
       {{R"({"valid_from":"2024-03"})", "valid_from: premature end of input"},
        {R"({"id":"7"})", "id: invalid type: string \"7\", expected i64"}}},
      {"SaveObMappingBody", "POST", "/api/v1/vat/ob-mapping", R"({"rubriek":"1a","account_ids":["x"]})",
       too_short(0, "SaveObMappingBody", 4), missing("rubriek"),
       {{R"({"rubriek":"1a","account_ids":null})", "account_ids: invalid type: null, expected a sequence"},
        {R"({"rubriek":"1a","account_ids":["a",1]})", "account_ids[1]: invalid type: integer `1`, expected a string"}}},
      {"DisableBody", "POST", "/api/v1/kor/disable", R"({"company_id":"default","reason":"r"})",
       too_short(0, "DisableBody", 2), kAccepted, {{R"(["default"])", kAccepted}}},
      {"EnableBody", "POST", "/api/v1/kor/enable", R"({"company_id":"default","threshold":"20000"})",
       too_short(0, "EnableBody", 3), kAccepted,
       {{"[null]", kAccepted},
        {R"({"threshold":20000})", "threshold: invalid type: integer `20000`, expected a string"}}},
      {"CreateGoodBody", "POST", "/api/v1/margin/goods",
       R"({"description":"Stoel","purchase_date":"2025-01-15","purchase_price":"abc"})",
       too_short(0, "CreateGoodBody", 9), missing("description"),
       {{R"([null,"Stoel","2025-01-15","abc"])", too_short(4, "CreateGoodBody", 9)},
        {R"({"description":"Stoel","purchase_date":"2025-01-15","purchase_price":"1","auto_book":"true"})",
         "auto_book: invalid type: string \"true\", expected a boolean"}}},
      {"SaveProfileBody", "POST", "/api/v1/bank/profiles", "{" + profile + R"(,"has_header":true})",
       too_short(0, "SaveProfileBody", 14), missing("id"),
       {{"{" + profile + "}", missing("has_header")},
        {R"(["p","n",null,";",true,0,"%Y",1,2,null,null,null,true])", too_short(13, "SaveProfileBody", 14)},
        {R"(["p","n"])", too_short(2, "SaveProfileBody", 14)},
        {"{" + profile + R"(,"has_header":"true"})", "has_header: invalid type: string \"true\", expected a boolean"},
        {R"({"id":"p","date_column":2147483648})", "date_column: invalid value: integer `2147483648`, expected i32"},
        {R"({"id":"p","amount_column":2.0})", "amount_column: invalid type: floating point `2.0`, expected i32"}}},
      {"BookRequest", "POST", "/api/v1/bank/book",
       R"({"journal_id":"BANK","bank_account_id":"1100","fiscal_year":2025,"entries":[]})",
       too_short(0, "BookRequest", 5), missing("journal_id"),
       {{R"({"journal_id":"BANK","bank_account_id":"1100","entries":[]})", missing("fiscal_year")},
        {R"({"entries":[["2025-01-15","1.00","Credit","d","8000"]]})",
         "entries[0]: " + too_short(5, "BookEntry", 9)},
        {R"({"entries":[{"date":"d","amount":1}]})", "entries[0].amount: invalid type: integer `1`, expected a string"},
        {R"({"entries":[{"splits":[{"invoice_ref":"F1"}]}]})", "entries[0].splits[0]: " + missing("amount")}}},
      {"DismissBody", "POST", "/api/v1/bank/staging/dismiss", R"({"ids":[]})", too_short(0, "DismissBody", 2),
       missing("ids"), {{R"({"ids":["5"]})", "ids[0]: invalid type: string \"5\", expected i64"}}},
      {"StartConsentBody", "POST", "/api/v1/integrations/psd2/start-consent", R"({"id":"none","bank_id":"b"})",
       too_short(0, "StartConsentBody", 4), missing("id"),
       {{R"(["default","none"])", too_short(2, "StartConsentBody", 4)},
        {R"({"id":"none"})", missing("bank_id")}}},
      {"ConfirmBody", "POST", "/api/v1/integrations/drafts/confirm?id=1", R"({"note":"x"})", kAccepted, kAccepted},
      {"UpdateBody", "POST", "/api/v1/integrations/drafts/update?id=1", R"({"matched_relation_id":"R1"})", kAccepted,
       kAccepted,
       {{R"({"suggestion":{"date":"d","description":"x","lines":[]}})", "suggestion: " + missing("issues")},
        {R"({"suggestion":{"date":"d","description":"x","issues":[],"lines":[{"account_id":"a","debit":1}]}})",
         "suggestion.lines[0].debit: invalid type: integer `1`, expected a Decimal type representing a fixed-point "
         "number"}}},
      {"SaveCurrencyBody", "POST", "/api/v1/currency/currencies", R"({"code":"EURO","name":"Euro"})",
       too_short(0, "SaveCurrencyBody", 5), missing("code"),
       {{R"(["USD","Dollar"])", too_short(2, "SaveCurrencyBody", 5)}}},
  };
}

std::vector<BodyRow> administration_and_rule_rows() {
  return {
      {"SetPermissionsPayload", "POST", "/api/v1/groups/set-permissions", R"({"group_id":"none","permissions":[]})",
       too_short(1, "SetPermissionsPayload", 3), missing("group_id"),
       {{R"({"group_id":"none"})", missing("permissions")}}},
      {"UserGroupPayload", "POST", "/api/v1/groups/add-user", R"({"group_id":"none","user_id":"nobody"})",
       too_short(1, "UserGroupPayload", 3), missing("group_id"),
       {{R"({"group_id":"g","user_id":"a","user_id":"a"})", "duplicate field `user_id`"}}},
      {"UserGroupPayload", "POST", "/api/v1/groups/remove-user", R"({"group_id":"none","user_id":"nobody"})",
       too_short(1, "UserGroupPayload", 3), missing("group_id")},
      {"SaveSettingBody", "POST", "/api/v1/settings", R"({"key":"records_probe","value":"1"})",
       too_short(0, "SaveSettingBody", 4), missing("key"),
       {{R"(["default","k","v"])", too_short(3, "SaveSettingBody", 4)},
        {R"({"key":"k","value":24})", "value: invalid type: integer `24`, expected a string"}}},
      {"RestoreAsScenarioBody", "POST", "/api/v1/settings/backup/restore-as-scenario", R"({"filename":"none.db"})",
       too_short(0, "RestoreAsScenarioBody", 3), missing("filename"),
       {{R"(["none.db"])", kAccepted},
        {R"({"filename":"none.db","source_company_id":null})",
         "source_company_id: invalid type: null, expected a string"}}},
      {"CreateCompanyBody", "POST", "/api/v1/companies", R"({"id":"system","name":"Systeem"})",
       too_short(0, "CreateCompanyBody", 2), missing("id")},
      {"WorkflowBody", "PUT", "/api/v1/companies/nowhere/workflow", R"({"status":"intake"})",
       too_short(0, "WorkflowBody", 2), missing("status"), {{R"(["intake"])", too_short(1, "WorkflowBody", 2)}}},
      {"BulkJaarrekeningBody", "POST", "/api/v1/workbench/bulk-jaarrekening",
       R"({"company_ids":[],"fiscal_year":2025})",
       too_short(0, "BulkJaarrekeningBody", 4), missing("company_ids"),
       {{R"({"company_ids":[],"fiscal_year":"2025"})", "fiscal_year: invalid type: string \"2025\", expected i32"},
        {R"([[],2025])", kAccepted}}},
      {"EmailBundleBody", "POST", "/api/v1/exports/accountant/email", R"({"company_id":"nowhere","year":2025})",
       too_short(0, "EmailBundleBody", 5), missing("year"),
       {{R"(["nowhere",2025,null])", too_short(3, "EmailBundleBody", 5)},
        {R"(["nowhere",2025,null,null])", kAccepted},
        {R"({"year":2025,"include_attachments":null})",
         "include_attachments: invalid type: null, expected a boolean"}}},
      {"SendMonthlyPlBody", "POST", "/api/v1/email/send-monthly-pl", R"({"year":2025,"month":13})",
       too_short(0, "SendMonthlyPlBody", 4), missing("year"),
       {{R"({"year":2025,"month":256})", "month: invalid value: integer `256`, expected u8"},
        {R"([null,2025,13])", too_short(3, "SendMonthlyPlBody", 4)}}},
      {"CreateRulePayload", "POST", "/api/v1/approvals/rules/create", R"({"name":"r","trigger":)" + kTrigger + "}",
       too_short(1, "CreateRulePayload", 7), missing("name"),
       {{R"({"name":"r"})", missing("trigger")},
        {R"({"name":"r","trigger":)" + kTrigger + R"(,"enabled":null})",
         "enabled: invalid type: null, expected a boolean"},
        {R"([null,"r"])", too_short(2, "CreateRulePayload", 7)},
        {R"([null,"r",)" + kTrigger + "]", kAccepted},
        {R"({"name":"r","trigger":5})",
         "trigger: invalid type: integer `5`, expected internally tagged enum RuleTrigger"}}},
      {"UpdateRulePayload", "POST", "/api/v1/approvals/rules/update", R"({"id":"none","trigger":null})",
       too_short(0, "UpdateRulePayload", 8), missing("id"),
       {{R"({"id":"x","name":null,"name":"n"})", "duplicate field `name`"}}},
      {"SuggestionRuleDto", "POST", "/api/v1/account-rules/suggestions",
       R"({"scope":"nowhere","prefix":"4","section_label":"Kosten"})", too_short(1, "SuggestionRuleDto", 8),
       missing("scope"),
       {{R"({"scope":"global","prefix":"4"})", missing("section_label")},
        {R"([null,"global",null,"4"])", too_short(5, "SuggestionRuleDto", 8)},
        {R"({"scope":"global","prefix":"4","section_label":"K","priority":2.5})",
         "priority: invalid type: floating point `2.5`, expected i64"}}},
      {"SuggestionRuleDto", "PUT", "/api/v1/account-rules/suggestions/0",
       R"({"scope":"nowhere","prefix":"4","section_label":"Kosten"})", too_short(1, "SuggestionRuleDto", 8),
       missing("scope")},
      {"ImportBody", "POST", "/api/v1/account-rules/import", R"({"mode":"merge","data":{"other":1}})",
       too_short(2, "ImportBody", 3), missing("data"),
       {{R"({"data":{"suggestions":[{"scope":"global","prefix":"4","section_label":"K"},{"scope":"global"}]}})",
         "data.suggestions[1]: " + missing("prefix")},
        {R"({"data":{"exclusions":null}})", "data.exclusions: invalid type: null, expected a sequence"},
        {R"({"data":{"exclusions":[[null,"global"]]}})", "data.exclusions[0]: " + too_short(3, "ExclusionRuleDto", 7)}}},
      {"PromoteBody", "POST", "/api/v1/account-rules/promote-to-global", R"({"kind":"other","rule_ids":[]})",
       too_short(0, "PromoteBody", 3), missing("kind"),
       {{R"(["suggestion",[]])", too_short(2, "PromoteBody", 3)},
        {R"({"kind":"suggestion","rule_ids":["1"]})", "rule_ids[0]: invalid type: string \"1\", expected i64"}}},
      {"DismissRuleBody", "POST", "/api/v1/ocr/rules/dismiss", R"({"supplier_pattern":""})",
       too_short(0, "DismissRuleBody", 2), missing("supplier_pattern"), {{"[null]", too_short(1, "DismissRuleBody", 2)}}},
      {"DismissBody", "POST", "/api/v1/anomalies/dismiss", R"({"transaction_id":1,"anomaly_type":"other"})",
       too_short(0, "DismissBody", 3), missing("transaction_id"),
       {{R"({"transaction_id":"1","anomaly_type":"x"})", "transaction_id: invalid type: string \"1\", expected i64"}}},
      // The array form needs the element of `company_id` (null for none), so
      // the empty array fails at 0.
      {"BulkRequest", "POST", "/api/v1/bulk-edit/preview", R"({"action":{"type":"recompute_margin"}})",
       too_short(0, "BulkRequest", 3), missing("action"),
       {{R"({"filter":null,"action":{"type":"recompute_margin"}})",
         "filter: invalid type: null, expected struct BulkFilter"},
        {R"({"filter":[],"action":{"type":"recompute_margin"}})", "filter: " + too_short(0, "BulkFilter", 6)},
        {R"({"filter":[null,null,null,null,null],"action":{"type":"recompute_margin"}})",
         "filter: " + too_short(5, "BulkFilter", 6)},
        {R"({"filter":[null,null,null,null,null,null],"action":{"type":"recompute_margin"}})", kAccepted},
        {R"({"filter":{"fiscal_year":null,"fiscal_year":2025},"action":{"type":"recompute_margin"}})",
         "filter: duplicate field `fiscal_year`"},
        {R"([null,{}])", too_short(2, "BulkRequest", 3)},
        {R"({"action":"move_account"})",
         "action: invalid type: string \"move_account\", expected internally tagged enum BulkAction"}}},
      {"BulkRequest", "POST", "/api/v1/bulk-edit/apply",
       R"({"filter":{"fiscal_year":1901},"action":{"type":"recompute_margin"}})",
       too_short(0, "BulkRequest", 3), missing("action"),
       {{R"({"filter":[],"action":{"type":"recompute_margin"}})", "filter: " + too_short(0, "BulkFilter", 6)}}},
      {"RunOneBody", "POST", "/api/v1/templates/run-one", R"({"id":"none"})", too_short(0, "RunOneBody", 2),
       missing("id"),
       {{R"(["none"])", too_short(1, "RunOneBody", 2)}}},
  };
}

std::vector<BodyRow> report_rows() {
  return {
      {"AddSectionAccountBody", "POST", "/api/v1/annual-report/sections/accounts",
       R"({"section_id":999999,"account_id":"4000","sort_order":null})", too_short(0, "AddSectionAccountBody", 5),
       missing("section_id"),
       {{R"({"section_id":"1","account_id":"a"})", "section_id: invalid type: string \"1\", expected i64"}}},
      {"BulkMappingBody", "POST", "/api/v1/annual-report/sections/accounts/bulk", R"({"mappings":[]})",
       too_short(0, "BulkMappingBody", 2), missing("mappings"),
       {{R"({"mappings":[{"section_id":1,"account_id":"a"},{"section_id":1,"account_id":"b"},{"section_id":1}]})",
         "mappings[2]: " + missing("account_id")},
        {R"({"mappings":[[1,"default","a",null]]})", "mappings[0]: " + too_short(4, "BulkMappingItem", 5)},
        {R"({"mappings":null})", "mappings: invalid type: null, expected a sequence"}}},
      {"CreateSectionBody", "POST", "/api/v1/annual-report/sections", R"({"parent":"nowhere","label":"L"})",
       too_short(0, "CreateSectionBody", 7), missing("parent"),
       {{R"({"parent":"pl_revenue","Label":"L"})", missing("label")}}},
      {"UpsertTextBody", "POST", "/api/v1/annual-report/texts", R"({"key":"records_probe","value":""})",
       too_short(0, "UpsertTextBody", 3), missing("key"), {{R"({"key":"k"})", missing("value")}}},
      {"ConfigImportBody", "POST", "/api/v1/annual-report/config/import", R"({"company_id":"nowhere","data":null})",
       too_short(2, "ConfigImportBody", 3), missing("data"),
       {{R"({"mode":null,"data":{}})", "mode: invalid type: null, expected a string"}}},
      {"UpdateFixedAssetBody", "PUT", "/api/v1/annual-report/fixed-assets/update",
       R"({"id":"none","disposed_date":null})",
       too_short(0, "UpdateFixedAssetBody", 14), missing("id"),
       {{R"({"ID":"x","description":"d"})", missing("id")},
        {R"({"id":"x","purchase_price":150})", "purchase_price: invalid type: integer `150`, expected a string"},
        {R"({"id":"x","notes":null,"notes":"n"})", "duplicate field `notes`"}}},
      {"UpdateStakeholderBody", "PUT", "/api/v1/annual-report/stakeholders/update",
       R"({"id":"none","sort_order":null})",
       too_short(0, "UpdateStakeholderBody", 9), missing("id"),
       {{R"(["x",null,null,null,null,null,null,null])", too_short(8, "UpdateStakeholderBody", 9)}}},
      {"BookVoorraadMutationBody", "POST", "/api/v1/annual-report/capital-mutations/book-voorraadmutation",
       R"({"fiscal_year":2025,"voorraad_account_id":"3000","kostprijs_account_id":"3000"})",
       too_short(1, "BookVoorraadMutationBody", 9), missing("fiscal_year"),
       {{R"({"fiscal_year":2025})", missing("voorraad_account_id")},
        {R"([null,2025,"3000"])", too_short(3, "BookVoorraadMutationBody", 9)},
        {R"([null,2025,"3000","3000"])", kAccepted},
        {R"({"fiscal_year":2025,"period_number":256})", "period_number: invalid value: integer `256`, expected u8"}}},
      {"UpdatePayload", "POST", "/api/v1/custom-reports/update", R"({"id":"none","description":null})",
       too_short(0, "UpdatePayload", 8), missing("id"),
       {{R"(["none"])", kAccepted},
        {R"({"id":"x","description":null,"description":"d"})", "duplicate field `description`"},
        {R"({"id":"x","pinned_dashboard":"true"})",
         "pinned_dashboard: invalid type: string \"true\", expected a boolean"}}},
      {"RunPayload", "POST", "/api/v1/custom-reports/run", R"({"id":"none"})", too_short(1, "RunPayload", 4),
       missing("id"), {{R"(["default"])", too_short(1, "RunPayload", 4)}, {R"(["default","none"])", kAccepted}}},
      {"PreviewPayload", "POST", "/api/v1/custom-reports/preview", R"({"config":)" + kConfig + "}",
       too_short(1, "PreviewPayload", 2), missing("config"),
       {{R"({"config":null})", "config: invalid type: null, expected struct ReportConfig"},
        {R"({"config":{"columns":{"type":"total"}}})", "config: " + missing("rows")},
        {R"({"config":{"rows":{"type":"account"}}})", "config: " + missing("columns")},
        {R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},"measure":null}})",
         "syntax: config.measure: expected value"},
        {R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},"sort":{"by":"amount"}}})",
         "config.sort.by: unknown variant `amount`, expected one of `label`, `total`, `code`"},
        {R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},"sort":{"direction":"up"}}})",
         "config.sort.direction: unknown variant `up`, expected `asc` or `desc`"},
        {R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},"measure":"sum"}})",
         "config.measure: unknown variant `sum`, expected one of `debit_minus_credit`, `credit_minus_debit`, "
         "`debit_total`, `credit_total`, `line_count`"},
        {R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},"filter":null}})",
         "config.filter: invalid type: null, expected struct ReportFilter"},
        {R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},"insights":{"enabled":null}}})",
         "config.insights.enabled: invalid type: null, expected a boolean"},
        {R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},"filter":{"date_range":{"to":"x"}}}})",
         "config.filter.date_range: missing field `from`"},
        {R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},"sort":{"by":null}}})",
         "syntax: config.sort.by: expected value"},
        {R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},"insights":{"top_n":-1}}})",
         "config.insights.top_n: invalid value: integer `-1`, expected u32"},
        {R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},"insights":{"top_n":2.5}}})",
         "config.insights.top_n: invalid type: floating point `2.5`, expected u32"},
        {R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},)"
         R"("filter":{"dimension_filters":[{"dimension_id":"d"}]}}})",
         "config.filter.dimension_filters[0]: " + missing("value_ids")},
        {R"({"config":{"rows":{"type":"account"},"columns":{"type":"total"},"sort":{},"insights":{},"filter":{}}})",
         kAccepted}}},
      {"DimensionPayload", "POST", "/api/v1/analysis/dimensions", R"({"code":"CC","name":"Kostenplaats"})",
       too_short(1, "DimensionPayload", 7), missing("code"),
       {{R"({"code":"CC","name":"K","active":null})", "active: invalid type: null, expected a boolean"},
        {R"({"code":"CC","name":"K","sort_order":2.5})",
         "sort_order: invalid type: floating point `2.5`, expected i64"},
        {R"([null,"CC"])", too_short(2, "DimensionPayload", 7)}}},
      {"UpdateDimensionPayload", "POST", "/api/v1/analysis/dimensions/update", R"({"id":"none","description":null})",
       too_short(0, "UpdateDimensionPayload", 8), missing("id"),
       {{R"({"id":"x","icon":null,"icon":"i"})", "duplicate field `icon`"}, {R"(["none"])", kAccepted}}},
      {"ValuePayload", "POST", "/api/v1/analysis/values", R"({"dimension_id":"none","code":"P1","name":"Project"})",
       too_short(1, "ValuePayload", 10), missing("dimension_id"),
       {{R"({"dimension_id":"d","code":"c","name":"n","budget_amount":5})",
         "budget_amount: invalid type: integer `5`, expected a string"}}},
      {"UpdateValuePayload", "POST", "/api/v1/analysis/values/update", R"({"id":"none","parent_id":null})",
       too_short(0, "UpdateValuePayload", 11), missing("id"), {{R"(["none"])", kAccepted}}},
      {"TagPayload", "POST", "/api/v1/analysis/lines/tag",
       R"({"transaction_id":1,"line_nr":1,"dimension_id":"none","value_id":"none","note":"x"})",
       too_short(1, "TagPayload", 5), missing("transaction_id"),
       {{R"({"transaction_id":"1"})", "transaction_id: invalid type: string \"1\", expected i64"},
        {R"({"transaction_id":1,"line_nr":9223372036854775808})",
         "line_nr: invalid value: integer `9223372036854775808`, expected i64"}}},
      {"TagBatchPayload", "POST", "/api/v1/analysis/lines/tag-batch", R"({"tags":[]})",
       too_short(1, "TagBatchPayload", 2), missing("tags"),
       {{R"({"tags":null})", "tags: invalid type: null, expected a sequence"},
        {R"({"tags":[{"transaction_id":1,"line_nr":1,"dimension_id":"d","value_id":"v"},)"
         R"({"transaction_id":1,"line_nr":2,"dimension_id":"d"}]})",
         "tags[1]: " + missing("value_id")},
        {R"({"tags":[[1,1,"d"]]})", "tags[0]: " + too_short(3, "TagBatchItem", 4)}}},
      {"UpsertBody", "POST", "/api/v1/budgets", R"({"fiscal_year":2025,"account_id":"4000","month":13,"amount":"10"})",
       too_short(0, "UpsertBody", 6), missing("fiscal_year"),
       {{R"({"fiscal_year":2025,"account_id":"a","month":3})", missing("amount")},
        {R"([null,2025,"4000",3])", too_short(4, "UpsertBody", 6)},
        {R"({"fiscal_year":2025,"account_id":"a","month":3.0,"amount":"1"})",
         "month: invalid type: floating point `3.0`, expected u8"},
        {R"({"fiscal_year":2147483648})", "fiscal_year: invalid value: integer `2147483648`, expected i32"}}},
      {"BulkBody", "POST", "/api/v1/budgets/bulk", R"({"fiscal_year":2025,"items":[]})", too_short(0, "BulkBody", 3),
       missing("fiscal_year"),
       {{R"({"fiscal_year":2025,"items":[{"account_id":"a","month":1,"amount":"1","comment":"c"},)"
         R"({"account_id":"a","amount":"1"}]})",
         "items[1]: " + missing("month")},
        {R"({"fiscal_year":2025,"items":[["4000",1]]})", "items[0]: " + too_short(2, "BulkItem", 4)},
        {R"({"fiscal_year":2025,"items":[["nowhere",13,"1"]]})", kAccepted}}},
      {"AlertParams", "POST", "/api/v1/budgets/send-alerts", R"({"year":2025,"dry_run":true})",
       too_short(0, "AlertParams", 5), missing("year"),
       {{R"([null,2025])", too_short(2, "AlertParams", 5)},
        {R"([null,2025,null])", too_short(3, "AlertParams", 5)},
        {R"([null,2025,null,null,true])", kAccepted},
        {R"({"year":2025,"dry_run":null})", "dry_run: invalid type: null, expected a boolean"},
        {R"({"year":"2025"})", "year: invalid type: string \"2025\", expected i32"}}},
  };
}

class CoreAndReportBodies : public records_test::BodyWorldSuite {
 protected:
  static void check_rows(const std::vector<BodyRow>& rows) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.record + " " + row.method + " " + row.path);
      const auto sample = world().outcome(row.method, row.path, row.sample);
      EXPECT_EQ(sample.text, kAccepted) << sample.raw;
      const auto array = world().outcome(row.method, row.path, "[]");
      EXPECT_EQ(array.text, row.empty_array) << array.raw;
      if (array.text != kAccepted && !array.text.starts_with("syntax: ")) EXPECT_EQ(array.status, 422);
      const auto object = world().outcome(row.method, row.path, "{}");
      EXPECT_EQ(object.text, row.empty_object) << object.raw;
      for (const auto& c : row.more) {
        SCOPED_TRACE(c.body);
        const auto got = world().outcome(row.method, row.path, c.body);
        EXPECT_EQ(got.text, c.outcome) << got.raw;
        if (got.text.starts_with("syntax: ")) {
          EXPECT_EQ(got.status, 400);
        } else if (got.text != kAccepted) {
          EXPECT_EQ(got.status, 422);
        }
      }
    }
  }
};


TEST_F(CoreAndReportBodies, JournalAndSignInBodies) { check_rows(journal_and_sign_in_rows()); }
TEST_F(CoreAndReportBodies, MasterDataVatBankAndIntegrationBodies) { check_rows(master_data_rows()); }
TEST_F(CoreAndReportBodies, AdministrationAndRuleBodies) { check_rows(administration_and_rule_rows()); }
TEST_F(CoreAndReportBodies, AnnualReportCustomReportAnalysisAndBudgetBodies) { check_rows(report_rows()); }

// The reader's refusals leave the handler unrun: status, content type and
// the whole text, position included.
TEST_F(CoreAndReportBodies, RefusalsCarryTheirStatusTextAndPosition) {
  const auto empty_object = world().send("POST", "/api/v1/journals/book", "{}");
  EXPECT_EQ(empty_object.status, 422);
  EXPECT_EQ(empty_object.body,
            "Failed to deserialize the JSON body into the target type: missing field `company_id` at line 1 column 2");
  EXPECT_EQ(empty_object.header("content-type"), "text/plain; charset=utf-8");

  const auto empty_body = world().send("POST", "/api/v1/journals/book", "");
  EXPECT_EQ(empty_body.status, 400);
  EXPECT_EQ(empty_body.body, "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0");

  const auto lines = world().send("POST", "/api/v1/journals/book", R"({"lines":[{}]})");
  EXPECT_EQ(lines.body,
            "Failed to deserialize the JSON body into the target type: lines[0]: missing field `line_nr` at line 1 "
            "column 12");

  const auto untyped = world().api().client().request("POST", "/api/v1/budgets/send-alerts", R"({"year":2025})",
                                                      world().api().session_headers(world().admin()));
  EXPECT_EQ(untyped.status, 415);
  EXPECT_EQ(untyped.body, "Expected request with `Content-Type: application/json`");
}

// Fields left out take their record's defaults, and the handler stores them.
TEST_F(CoreAndReportBodies, DefaultsOfAbsentKeysReachTheStore) {
  const std::string group = world().text("SELECT id FROM groups WHERE company_id = 'default' AND name = 'Admin'");
  struct DefaultRow {
    std::string name;
    std::string path;
    std::string body;
    std::string sql;
    std::string stored;
  };
  const std::vector<DefaultRow> rows = {
      {"DimensionPayload", "/api/v1/analysis/dimensions", R"(["default","D9","Dimensie"])",
       "SELECT sort_order || ',' || active FROM analysis_dimensions WHERE code = 'D9'", "0,1"},
      {"SuggestionRuleDto", "/api/v1/account-rules/suggestions",
       R"({"scope":"global","prefix":"49997","section_label":"K"})",
       "SELECT account_type || ',' || priority FROM account_suggestion_rules WHERE prefix = '49997'", "any,0"},
      {"CreateRulePayload", "/api/v1/approvals/rules/create",
       R"({"name":"Grote boekingen","trigger":)" + kTrigger + R"(,"approver_group_id":")" + group + R"("})",
       "SELECT mode || ',' || enabled || ',' || sort_order FROM approval_rules WHERE name = 'Grote boekingen'",
       "soft,1,0"},
      {"SaveCurrencyBody", "/api/v1/currency/currencies", R"({"code":" zzq ","name":"Proef","decimals":null})",
       "SELECT symbol || ',' || decimals || ',' || active FROM currencies WHERE code = 'ZZQ'", ",2,1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto r = world().send("POST", row.path, row.body);
    EXPECT_TRUE(r.status == 200 || r.status == 201) << r.status << " " << r.body;
    EXPECT_EQ(world().text(row.sql), row.stored);
  }
}

// The description of a saved custom report has three states: an absent key
// keeps it, null removes it, a text (the empty one too) replaces it.
TEST_F(CoreAndReportBodies, CustomReportDescriptionIsRemovedByNullAndKeptWhenAbsent) {
  const auto created = world().send(
      "POST", "/api/v1/custom-reports/create",
      R"({"name":"Omzet","description":"per rekening","config":)" + kConfig + "}");
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = world().text("SELECT id FROM saved_reports WHERE name = 'Omzet'");
  ASSERT_NE(id, "<none>");
  const auto description = [&] {
    return world().text("SELECT description FROM saved_reports WHERE id = '" + id + "'");
  };
  const auto update = [&](const std::string& rest) {
    const auto r = world().send("POST", "/api/v1/custom-reports/update", R"({"id":")" + id + "\"" + rest + "}");
    ASSERT_EQ(r.status, 200) << r.body;
  };

  update(R"(,"name":"Omzet 2")");
  EXPECT_EQ(description(), "per rekening");
  update(R"(,"description":null)");
  EXPECT_EQ(description(), "<null>");
  update(R"(,"description":"")");
  EXPECT_EQ(description(), "");
  update(R"(,"description":"weer")");
  EXPECT_EQ(description(), "weer");
}

}  // namespace
}  // namespace morvinta::core_bodies_test
