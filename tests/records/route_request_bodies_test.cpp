// Every request body of the API against its documented field list, and
// each body route through the real server: a sample in object form reaches
// the handler, and `[]` and `{}` give exactly the refusal (or acceptance)
// that the field list implies.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/access/records.hpp"
#include "modules/analysis/records.hpp"
#include "modules/annual_report/records.hpp"
#include "modules/annual_report/report_records.hpp"
#include "modules/approvals/records.hpp"
#include "modules/auth/records.hpp"
#include "modules/bank/records.hpp"
#include "modules/bulk/records.hpp"
#include "modules/checks/records.hpp"
#include "modules/companies/records.hpp"
#include "modules/currency/records.hpp"
#include "modules/documents/records.hpp"
#include "modules/integrations/records.hpp"
#include "modules/integrations/suggestion.hpp"
#include "modules/journal/journal_records.hpp"
#include "modules/journal/records.hpp"
#include "modules/ledger/chart_template_records.hpp"
#include "modules/ledger/records.hpp"
#include "modules/mail/records.hpp"
#include "modules/mailbox/records.hpp"
#include "modules/oidc/records.hpp"
#include "modules/periods/yearend_records.hpp"
#include "modules/relations/records.hpp"
#include "modules/reports/custom_records.hpp"
#include "modules/settings/records.hpp"
#include "modules/templates/account_rules_records.hpp"
#include "modules/templates/records.hpp"
#include "modules/vat/records.hpp"
#include "modules/workbench/records.hpp"
#include "records/route_bodies_fixture.hpp"
#include "records/sign_on_bodies_fixture.hpp"

namespace morvinta::records_test {
namespace {

using Outcome = body_outcomes::BodyOutcome;

// Sets the field list written out in the catalogue against the one the record itself declares. The
// positional form of a body depends on that list, so a field added or renamed in a record has to
// be carried over to its catalogue row before this passes again.
TEST(RequestBodyCatalogue, EveryBodyRecordHasItsDocumentedFields) {
  for (const auto& row : request_body_catalogue()) {
    SCOPED_TRACE(row.name);
    const auto declared = row.declaration();
    // EXPECT rather than ASSERT, so one record that differs does not hide the rows after it; the
    // trace above names the record in the failure.
    EXPECT_EQ(declared.name, row.name);
    EXPECT_EQ(declared.fields, row.fields);
  }
}


// Adds nothing to the base suite; it gives the route tests below a suite name of their own while
// they reach the server through the inherited world().
class RequestBodyRoutes : public BodyWorldSuite {};

// A handler answered, and not a query-string refusal standing before it.
void expect_accepted(const Outcome& got) {
  // The raw answer is printed on failure because the reduced text alone would not show which
  // refusal came back.
  EXPECT_EQ(got.text, "accepted") << got.raw;
  // A route that also reads a query string can turn a request away before its body is looked at.
  // Without this check such an answer could pass as an accepted body, so paths that need an id
  // carry one, as in `/api/v1/integrations/update?id=1`.
  EXPECT_FALSE(got.raw.starts_with("Failed to deserialize query string")) << got.raw;
}

// Takes either the word "accepted" or the exact text of a refusal. A refusal wanted here must come
// with 422, so a body that stops with 400, such as one with a surplus element, cannot be expressed
// through this function; the table of edge cases carries its own status for that reason.
void expect_outcome(const Outcome& got, const std::string& want, const std::string& what) {
  // This trace is stacked on the caller's, so a failure shows the route and also which of its
  // three bodies was sent.
  SCOPED_TRACE(what);
  if (want == "accepted") {
    expect_accepted(got);
  } else {
    EXPECT_EQ(got.status, 422);
    EXPECT_EQ(got.text, want) << got.raw;
  }
}

// Sends three bodies to each route of the table: a full sample, the empty array and the empty
// object. The last two are expected separately because the forms differ in what they let a client
// leave out: a nullable field may be missing as a key, yet in an array it still needs its place
// unless it has a default.
TEST_F(RequestBodyRoutes, SamplesReachTheirHandlersAndEmptyBodiesStopWhereTheFieldListSays) {
  for (const auto& row : body_routes()) {
    SCOPED_TRACE(row.record + " " + row.method + " " + row.path);
    expect_outcome(world().outcome(row.method, row.path, row.sample), "accepted", "sample");
    // An empty array is the positional form with no elements. It is accepted only if no element is
    // required; otherwise the refusal counts up to the first required one, which is "invalid
    // length 0" when that is the very first.
    expect_outcome(world().outcome(row.method, row.path, "[]"), row.empty_array, "[]");
    // An empty object is refused for a key that is required, with a text such as "missing field
    // `items`"; nullable fields and fields with a default do not stop it.
    expect_outcome(world().outcome(row.method, row.path, "{}"), row.empty_object, "{}");
  }
}


// Edge cases of the reading rules through the routes: a body and the
// outcome it must have ("accepted", or the status and the refusal's detail
// without its position).
struct BodyCaseRow {
  // Used only in the failure trace, to tell apart rows that share a route.
  std::string what;
  std::string method;
  // Includes the query string where the route needs one.
  std::string path;
  // Sent exactly as written, so duplicate keys, stray commas and surplus elements reach the reader
  // untouched.
  std::string body;
  // Holds 0 in accepted rows, where it is not compared. In refusals, 400 goes with texts that
  // begin with "syntax: " and 422 with well-formed JSON that does not fit the record.
  int status;
  // A refusal inside a nested value starts with its path, counted from zero: "lines[0][5]: " is
  // the sixth element of the first line. A refusal about the body as a whole has no path.
  std::string text;
};

// The length in a refused array is not always the number of elements sent: it is the index of the
// first missing element that has no default. For bulk-edit/preview, `[null]` holds one element but
// gives "invalid length 2", since element 1, the filter, has a default and element 2, the action,
// has none. Likewise `[null, "n"]` for a match rule gives 10, because elements 2 to 9 may be left
// off and the target account at index 10 may not.
const std::vector<BodyCaseRow>& body_cases() {
  // Built on the first call and kept, so the returned reference stays valid. When adding rows,
  // keep in mind that a default replaces an absent value and not a null: a match rule without
  // `direction` is fine, while `"direction": null` is refused. Numbers are held to the width of
  // their field, so 256 is refused for a u8, and a decimal must come as a string: 12.5 is refused
  // where "1.5e3" is read.
  static const std::vector<BodyCaseRow> rows = {
    // Positional form: defaults only at the end, surplus elements refused as text.
    {"an id alone is short", "POST", "/api/v1/custom-reports/run", R"(["c1"])", 422,
     "invalid length 1, expected struct RunPayload with 4 elements"},
    {"the two dates may be left off", "POST", "/api/v1/custom-reports/run", R"(["default", "r1"])", 0, "accepted"},
    {"one element too many", "POST", "/api/v1/custom-reports/run", R"(["c1", "r1", null, null, null])", 400,
     "syntax: trailing characters"},
    {"a comma before the bracket", "POST", "/api/v1/custom-reports/run", R"(["c1", "r1", null, null,])", 400,
     "syntax: trailing comma"},
    {"reversal without its id", "POST", "/api/v1/transactions/reverse", R"([null])", 422,
     "invalid length 1, expected struct ReverseBody with 3 elements"},
    {"reversal with null and an id", "POST", "/api/v1/transactions/reverse", R"([null, 42])", 0, "accepted"},
    {"a key twice, first null", "POST", "/api/v1/transactions/reverse", R"({"company_id": null, "company_id": "x", "id": 1})",
     422, "duplicate field `company_id`"},
    {"an unknown key with a deep value", "POST", "/api/v1/transactions/reverse",
     R"({"id": 1, "extra": {"deep": [1, {"x": []}]}})", 0, "accepted"},
    {"a booking of seven elements", "POST", "/api/v1/journals/book",
     R"(["default", 1, "MEM", "d", 1, 2024, "2024-01-01"])", 422,
     "invalid length 7, expected struct Transaction with 11 elements"},
    {"a line without its invoice reference", "POST", "/api/v1/journals/book",
     R"({"company_id":"default","id":1,"journal_id":"MEM","description":"d","period_number":1,"fiscal_year":2024,"date":"2024-01-01","lines":[[1, "1000", null, "2024-01-01", "d", "1.00", "Debit", null]]})", 422,
     "lines[0]: invalid length 8, expected struct TransactionLine with 10 elements"},
    {"an amount as a number", "POST", "/api/v1/journals/book",
     R"({"company_id":"default","id":1,"journal_id":"MEM","description":"d","period_number":1,"fiscal_year":2024,"date":"2024-01-01","lines":[[1, "1000", null, "2024-01-01", "d", 12.5, "Debit", null, null]]})", 422,
     "lines[0][5]: invalid type: floating point `12.5`, expected a Decimal type representing a fixed-point number"},
    {"an import line's debit twice", "POST", "/api/v1/journals/import-entries",
     R"({"entries": [{"date": "x", "description": "d", "journal_id": null, "lines": [{"account_id": "a", "debit": null, "debit": "1"}]}]})",
     422, "entries[0].lines[0]: duplicate field `debit`"},
    {"an import line's debit as a number", "POST", "/api/v1/journals/import-entries",
     R"({"entries": [{"date": "x", "description": "d", "journal_id": null, "lines": [{"account_id": "a", "debit": 12.5}]}]})",
     422, "entries[0].lines[0].debit: invalid type: floating point `12.5`, expected a string"},
    {"a street address of null", "POST", "/api/v1/relations",
     R"({"company_id": "default", "id": "r", "name": "n", "tax_registration_country": "NL", "street_address": null, "bank_accounts": []})",
     422, "street_address: invalid type: null, expected struct Address"},
    {"a relation of thirteen elements", "POST", "/api/v1/relations",
     R"(["default", "r", "n", null, null, null, null, null, null, "NL", null, ["s", "c", "p", "NL"], null])", 422,
     "invalid length 13, expected struct Relation with 14 elements"},
    // Decimals and enumerations.
    {"a rate as a number", "POST", "/api/v1/vat/codes", R"(["default", "V", "d", 12.5, null, null])", 422,
     "[3]: invalid type: floating point `12.5`, expected a Decimal type representing a fixed-point number"},
    {"a rate that is no number", "POST", "/api/v1/vat/codes", R"(["default", "V", "d", "abc", null, null])", 422,
     "[3]: invalid value: string \"abc\", expected a Decimal type representing a fixed-point number"},
    {"a rate in scientific notation", "POST", "/api/v1/vat/codes", R"(["default", "V", "d", "1.5e3", null, null])", 0,
     "accepted"},
    {"a journal type in lower case", "POST", "/api/v1/journals", R"(["default", "J", "d", "bank"])", 422,
     "[3]: unknown variant `bank`, expected one of `Opening`, `Purchase`, `Sales`, `Bank`, `Cash`, `Memorial`"},
    {"a journal type as an object", "POST", "/api/v1/journals", R"(["default", "J", "d", {"Bank": null}])", 0,
     "accepted"},
    {"a journal type's object holding a value", "POST", "/api/v1/journals", R"(["default", "J", "d", {"Bank": 1}])", 422,
     "[3].Bank: invalid type: integer `1`, expected unit"},
    {"a journal type as a number", "POST", "/api/v1/journals", R"(["default", "J", "d", 3])", 400,
     "syntax: [3]: expected value"},
    // VAT, margin scheme and currencies.
    {"a filing of four elements", "POST", "/api/v1/vat/return-status", R"([null, 2024, "year", 1])", 0, "accepted"},
    {"a supplementary return of four elements", "POST", "/api/v1/vat/suppletie/pdf", R"(["", null, null, 2024])", 422,
     "invalid length 4, expected struct SuppletiePdfBody with 9 elements"},
    {"a supplementary return without its name", "POST", "/api/v1/vat/suppletie/pdf", R"([null])", 422,
     "[0]: invalid type: null, expected a string"},
    {"a row of one text", "POST", "/api/v1/vat/suppletie/pdf", R"(["", null, null, 2024, [["1a"]]])", 422,
     "[4][0]: invalid length 1, expected struct SuppletieRow with 5 elements"},
    {"switching the scheme off with null", "POST", "/api/v1/kor/disable", R"([null])", 0, "accepted"},
    {"a margin good without its last element", "POST", "/api/v1/margin/goods",
     R"([null, "d", "2024-01-01", "10", null, null, null, null])", 422,
     "invalid length 8, expected struct CreateGoodBody with 9 elements"},
    {"a write-off without its reason element", "POST", "/api/v1/margin/goods/write-off", R"([null, "g"])", 422,
     "invalid length 2, expected struct WriteOffBody with 3 elements"},
    {"a currency of four elements", "POST", "/api/v1/currency/currencies", R"(["USD", "Dollar", null, null])", 422,
     "invalid length 4, expected struct SaveCurrencyBody with 5 elements"},
    {"a toggle without its flag", "POST", "/api/v1/currency/currencies/toggle", R"(["USD"])", 422,
     "invalid length 1, expected struct ToggleCurrencyBody with 2 elements"},
    {"an exchange rate as a number", "POST", "/api/v1/currency/rates", R"(["USD", null, 1.1, "2024-01-01"])", 422,
     "[2]: invalid type: floating point `1.1`, expected a string"},
    // Templates, account rules and bulk edits.
    {"a template line of four elements", "POST", "/api/v1/templates",
     R"({"company_id": "default", "name": "n", "journal_id": "MEM", "lines": [["1000", "d", null, "Debit"]]})", 422,
     "lines[0]: invalid length 4, expected struct TemplateLine with 5 elements"},
    {"a bulk edit without its action", "POST", "/api/v1/bulk-edit/preview", R"([null])", 422,
     "invalid length 2, expected struct BulkRequest with 3 elements"},
    {"a filter of null", "POST", "/api/v1/bulk-edit/preview", R"({"filter": null, "action": {"type": "recompute_margin"}})",
     422, "filter: invalid type: null, expected struct BulkFilter"},
    {"a filter of five elements", "POST", "/api/v1/bulk-edit/preview",
     R"([null, [null, null, null, null, null], {"type": "recompute_margin"}])", 422,
     "[1]: invalid length 5, expected struct BulkFilter with 6 elements"},
    {"a filter's year twice", "POST", "/api/v1/bulk-edit/preview",
     R"({"filter": {"fiscal_year": null, "fiscal_year": 2024}, "action": {"type": "recompute_margin"}})", 422,
     "filter: duplicate field `fiscal_year`"},
    {"a suggestion rule of four elements", "POST", "/api/v1/account-rules/suggestions", R"([null, "global", null, "4"])",
     422, "invalid length 5, expected struct SuggestionRuleDto with 8 elements"},
    {"a rule import without its data", "POST", "/api/v1/account-rules/import", R"([null])", 422,
     "invalid length 2, expected struct ImportBody with 3 elements"},
    {"a promotion without its company element", "POST", "/api/v1/account-rules/promote-to-global", R"(["suggestion", []])",
     422, "invalid length 2, expected struct PromoteBody with 3 elements"},
    // Bank.
    {"a match rule of two elements", "POST", "/api/v1/bank/match-rules", R"([null, "n"])", 422,
     "invalid length 10, expected struct RulePayload with 16 elements"},
    {"a match rule without its account", "POST", "/api/v1/bank/match-rules", R"({"name": "n"})", 422,
     "missing field `target_account_id`"},
    {"a match rule's direction of null", "POST", "/api/v1/bank/match-rules",
     R"({"name": "n", "target_account_id": "1000", "direction": null})", 422,
     "direction: invalid type: null, expected a string"},
    {"a match rule's bound as a number", "POST", "/api/v1/bank/match-rules",
     R"({"name": "n", "target_account_id": "1000", "amount_min": 5})", 422,
     "amount_min: invalid type: integer `5`, expected a string"},
    {"a match rule's note twice", "POST", "/api/v1/bank/match-rules",
     R"({"name": "n", "target_account_id": "1000", "note": null, "note": "x"})", 422, "duplicate field `note`"},
    {"a statement line of five elements", "POST", "/api/v1/bank/book",
     R"([null, "BNK", "1100", 2024, [["2024-01-01", "1", "Credit", "d", "1300"]]])", 422,
     "[4][0]: invalid length 5, expected struct BookEntry with 9 elements"},
    {"a profile of thirteen elements", "POST", "/api/v1/bank/profiles",
     R"(["p", "n", null, ";", true, 0, "%Y", 1, 2, null, null, null, true])", 422,
     "invalid length 13, expected struct SaveProfileBody with 14 elements"},
    // Annual report.
    {"a reorder without items", "POST", "/api/v1/annual-report/sections/reorder", R"({"company_id": null})", 422,
     "missing field `items`"},
    {"a reorder item of one element", "POST", "/api/v1/annual-report/sections/reorder", R"([null, [[5]]])", 422,
     "[1][0]: invalid length 1, expected struct ReorderItem with 2 elements"},
    {"a reorder of mixed forms", "POST", "/api/v1/annual-report/sections/reorder",
     R"([null, [[5, 10], {"id": 6, "sort_order": 20}]])", 0, "accepted"},
    {"a configuration import of null", "POST", "/api/v1/annual-report/config/import", R"([null])", 422,
     "invalid length 2, expected struct ConfigImportBody with 3 elements"},
    {"a correction of four elements", "POST", "/api/v1/annual-report/capital-mutations/book-correction",
     R"([null, 2024, "s", "100"])", 422, "invalid length 5, expected struct BookCorrectionBody with 8 elements"},
    {"an inventory mutation's period of 256", "POST",
     "/api/v1/annual-report/capital-mutations/book-voorraadmutation",
     R"({"fiscal_year": 2024, "voorraad_account_id": "3000", "kostprijs_account_id": "7000", "period_number": 256})", 422,
     "period_number: invalid value: integer `256`, expected u8"},
    {"a fixed asset of twelve elements", "POST", "/api/v1/annual-report/fixed-assets",
     R"([null, "d", null, "2024-01-01", "100", null, null, null, null, null, null, null])", 422,
     "invalid length 12, expected struct CreateFixedAssetBody with 13 elements"},
    // Users, groups and sign-on.
    {"a key differing in case", "PUT", "/api/v1/auth/change-own-password",
     R"({"new_password": "x", "Current_password": "y"})", 422, "missing field `current_password`"},
    {"a provider of six elements", "POST", "/api/v1/oauth/providers", R"(["p", "n", true, "https://i", "c", "s"])", 422,
     "invalid length 6, expected struct SaveProviderBody with 9 elements"},
    {"a provider's scopes twice", "POST", "/api/v1/oauth/providers",
     R"({"id": "p", "scopes": null, "name": "n", "scopes": "openid"})", 422, "duplicate field `scopes`"},
    // The one route that takes its body as optional: a refused body is none.
    {"a field-less body with one element", "POST", "/api/v1/auth/totp/setup", R"([1])", 0, "accepted"},
    {"user groups of one element", "PUT", "/api/v1/auth/users/groups", R"(["u"])", 422,
     "invalid length 2, expected struct SetUserGroupsBody with 3 elements"},
    {"a code as a number", "POST", "/api/v1/auth/totp/verify", R"({"code": 123456})", 422,
     "code: invalid type: integer `123456`, expected a string"},
    // Companies, settings, mail and workbench.
    {"attachments flag of null", "POST", "/api/v1/exports/accountant/email", R"([null, 2024, null, null, null])", 422,
     "[4]: invalid type: null, expected a boolean"},
    {"a month of 256", "POST", "/api/v1/email/send-monthly-pl", R"({"year": 2024, "month": 256})", 422,
     "month: invalid value: integer `256`, expected u8"},
    {"a company change of seven nulls", "PUT", "/api/v1/companies/acme", R"([null, null, null, null, null, null, null])", 422,
     "invalid length 7, expected struct UpdateCompanyBody with 8 elements"},
    {"annual reports for one list", "POST", "/api/v1/workbench/bulk-jaarrekening", R"([["acme"]])", 422,
     "invalid length 1, expected struct BulkJaarrekeningBody with 4 elements"},
    // Custom reports.
    {"a definition of two elements", "POST", "/api/v1/custom-reports/create", R"([null, "Omzet"])", 422,
     "invalid length 6, expected struct CreatePayload with 9 elements"},
    {"a report without its definition", "POST", "/api/v1/custom-reports/create", R"({"name": "Omzet"})", 422,
     "missing field `config`"},
    {"a filter holding a number", "POST", "/api/v1/custom-reports/preview", R"({"config": {"rows":{"type":"account"},"columns":{"type":"total"}, "filter": [5]}})",
     422, "config.filter[0]: invalid type: integer `5`, expected a tuple of size 2"},
    {"a filter's range of one text", "POST", "/api/v1/custom-reports/preview",
     R"({"config": {"rows":{"type":"account"},"columns":{"type":"total"}, "filter": [["1000"]]}})", 422,
     "config.filter[0]: invalid length 1, expected a tuple of size 2"},
    {"a sort key in capitals", "POST", "/api/v1/custom-reports/preview", R"({"config": {"rows":{"type":"account"},"columns":{"type":"total"}, "sort": ["Total"]}})",
     422, "config.sort[0]: unknown variant `Total`, expected one of `label`, `total`, `code`"},
    {"a negative count of insights", "POST", "/api/v1/custom-reports/preview",
     R"({"config": {"rows":{"type":"account"},"columns":{"type":"total"}, "insights": [true, 10, 100, -1]}})", 422,
     "config.insights[3]: invalid value: integer `-1`, expected u32"},
    {"a date range of one text", "POST", "/api/v1/custom-reports/preview",
     R"({"config": {"rows":{"type":"account"},"columns":{"type":"total"}, "filter": {"date_range": ["2024-01-01"]}}})", 422,
     "config.filter.date_range: invalid length 1, expected struct DateRange with 2 elements"},
    // Analysis, budgets, scenarios and anomalies.
    {"a tag without its value", "POST", "/api/v1/analysis/lines/tag", R"([null, 12, 2, "d"])", 422,
     "invalid length 4, expected struct TagPayload with 5 elements"},
    {"a dimension of two elements", "POST", "/api/v1/analysis/dimensions", R"([null, "c"])", 422,
     "invalid length 2, expected struct DimensionPayload with 7 elements"},
    {"a budget copy of two elements", "POST", "/api/v1/budgets/copy-from", R"([null, 2024])", 422,
     "invalid length 2, expected struct CopyFromBody with 5 elements"},
    {"alerts without their recipient element", "POST", "/api/v1/budgets/send-alerts", R"([null, 2025, 6])", 422,
     "invalid length 3, expected struct AlertParams with 5 elements"},
    {"a budget month of 256", "POST", "/api/v1/budgets", R"([null, 2025, "4000", 256, "1"])", 422,
     "[3]: invalid value: integer `256`, expected u8"},
    {"budget items without notes", "POST", "/api/v1/budgets/bulk",
     R"([null, 2025, [["4000", 1, "10"], {"account_id": "4000", "month": 2, "amount": "5"}]])", 0, "accepted"},
    {"a scenario without its note element", "POST", "/api/v1/scenarios", R"([null, "l"])", 422,
     "invalid length 2, expected struct CreateScenarioBody with 3 elements"},
    {"an anomaly without its type", "POST", "/api/v1/anomalies/dismiss", R"([null, 7])", 422,
     "invalid length 2, expected struct DismissBody with 3 elements"},
    // Integrations.
    {"an integration of four elements", "POST", "/api/v1/integrations", R"([null, "mollie", "n", false])", 422,
     "invalid length 4, expected struct CreatePayload with 8 elements"},
    {"a change of six nulls", "POST", "/api/v1/integrations/update?id=1", R"([null, null, null, null, null, null])", 422,
     "invalid length 6, expected struct IntegrationUpdate with 7 elements"},
    {"a consent of two elements", "POST", "/api/v1/integrations/psd2/start-consent", R"([null, "i"])", 422,
     "invalid length 2, expected struct StartConsentBody with 4 elements"},
    {"a suggested booking of three elements", "POST", "/api/v1/integrations/drafts/update?id=1",
     R"([["2024-01-01", "d", []]])", 422, "[0]: invalid length 3, expected struct SuggestedBooking with 4 elements"},
    {"a suggested line of five elements", "POST", "/api/v1/integrations/drafts/update?id=1",
     R"([["2024-01-01", "d", [["1000", "1", "0", "d", null]], []]])", 422,
     "[0][2][0]: invalid length 5, expected struct SuggestedLine with 6 elements"},
    // Approvals, OCR and the mailbox.
    {"a rule without its trigger", "POST", "/api/v1/approvals/rules/create", R"([null, "n"])", 422,
     "invalid length 2, expected struct CreateRulePayload with 7 elements"},
    {"a rule's group of null", "POST", "/api/v1/approvals/rules/create",
     R"([null, "n", {"type": "journal", "journal_id": "MEM"}, null])", 422, "[3]: invalid type: null, expected a string"},
    {"a decision of two texts", "POST", "/api/v1/approvals/decide", R"(["i", "d"])", 422,
     "invalid length 2, expected struct DecidePayload with 4 elements"},
    {"a learned VAT rate of 256", "POST", "/api/v1/ocr/learn", R"(["s", "a", 256])", 422,
     "[2]: invalid value: integer `256`, expected u8"},
    {"a learned VAT rate with a fraction", "POST", "/api/v1/ocr/learn", R"(["s", "a", 21.5])", 422,
     "[2]: invalid type: floating point `21.5`, expected u8"},
    {"a mailbox filter of two elements", "POST", "/api/v1/mailbox/filters", R"([null, "n"])", 422,
     "invalid length 3, expected struct FilterBody with 7 elements"},
    {"a poll with a surplus element", "POST", "/api/v1/mailbox/poll-now", R"([null, null])", 400, "syntax: trailing characters"},
    {"a dismissal of null", "POST", "/api/v1/ocr/rules/dismiss", R"([null])", 422,
     "invalid length 1, expected struct DismissRuleBody with 2 elements"},
  };
  return rows;
}

// Runs the table against the server. Unlike expect_outcome, it compares the status with the row's
// own value, so 400 and 422 are told apart.
TEST_F(RequestBodyRoutes, EdgeCasesOfTheReadingRules) {
  for (const auto& row : body_cases()) {
    // The body is part of the trace because many rows differ from their neighbours in one element
    // only.
    SCOPED_TRACE(row.what + ": " + row.body);
    const auto got = world().outcome(row.method, row.path, row.body);
    // Accepted rows skip the status comparison and go through the check that also rules out a
    // query-string refusal.
    if (row.text == "accepted") {
      expect_accepted(got);
    } else {
      EXPECT_EQ(got.status, row.status);
      EXPECT_EQ(got.text, row.text);
    }
  }
}

// Checks the complete answer, with its fixed opening words and its position, which the other route
// tests leave out of their comparison. It uses send() for that, where they use outcome().
TEST_F(RequestBodyRoutes, ARefusalNamesLineAndColumnAndLeavesNothingBehind) {
  // Taken before the first refused request, so that a journal stored in spite of a refusal would
  // show up as a difference.
  const auto before = world().api().count("SELECT COUNT(*) FROM journals");
  // Column 6 is the closing bracket of `["c1"]`: the bracket, the quote, c, 1 and the second quote
  // fill columns 1 to 5. The position is where the array turned out to be too short.
  const auto short_array = world().send("POST", "/api/v1/custom-reports/run", R"(["c1"])");
  EXPECT_EQ(short_array.status, 422);
  EXPECT_EQ(short_array.body,
            "Failed to deserialize the JSON body into the target type: invalid length 1, expected struct RunPayload "
            "with 4 elements at line 1 column 6");
  // An ordinary string literal and not a raw one, because `\n` has to become a real line break for
  // the line count to reach 2. On that second line a space, `"Bank"`, a comma and another space
  // take columns 1 to 9, so column 10 is the surplus 1 itself.
  const auto surplus = world().send("POST", "/api/v1/journals", "[\"default\", \"J9\", \"d\",\n \"Bank\", 1]");
  EXPECT_EQ(surplus.status, 400);
  // The opening words differ from those of the 422 above: a surplus element counts as a failure to
  // parse the JSON and not as a mismatch with the record.
  EXPECT_EQ(surplus.body, "Failed to parse the request body as JSON: trailing characters at line 2 column 10");
  // Has to stand before the J10 request below, which is accepted and reaches the handler, so the
  // count may no longer be equal after it.
  EXPECT_EQ(world().api().count("SELECT COUNT(*) FROM journals"), before);
  // Whatever follows the record is not read.
  EXPECT_EQ(world().outcome("POST", "/api/v1/journals", R"(["default", "J10", "d", "Bank"] not json)").text,
            "accepted");
}


// ---- what an accepted body holds ---------------------------------------------

template <class T>
T read(const std::string& text) {
  // For bodies that must be readable. A refusal leaves here as an exception, which GoogleTest
  // reports as a failure of the calling test; use refusal() where the refusal itself is the
  // expected result.
  return rec::read_request_record<T>(text);
}

// The refusal's detail without its position, or "accepted".
template <class T>
std::string refusal(const std::string& text) {
  // Catches only the reader's own refusal. Another kind of exception passes through and fails the
  // test, so it cannot be mistaken for an expected text.
  try {
    rec::read_request_record<T>(text);
    return "accepted";
  } catch (const rec::RequestReadError& e) {
    const auto at = e.detail().rfind(" at line ");
    return at == std::string::npos ? e.detail() : e.detail().substr(0, at);
  }
}

// Reads records directly, without a server, to look at the values an accepted body leaves in them.
// Most bodies are as short as their record allows, so what is compared below is mainly what the
// reader filled in.
TEST(RequestBodyValues, DefaultsTakeEffectWhereTheFieldListPutsThem) {
  // Only the two required keys are given; what follows are the defaults for the others.
  const auto rule = read<bank::RulePayload>(R"({"name": "n", "target_account_id": "1000"})");
  EXPECT_TRUE(rule.enabled);
  EXPECT_EQ(rule.priority, 100);
  EXPECT_EQ(rule.direction, "any");
  EXPECT_EQ(rule.confidence_override, "0.95");
  EXPECT_EQ(rule.match_mode, "like");
  // One expectation for three optionals: if any of them is set, it fails.
  EXPECT_FALSE(rule.company_id || rule.note || rule.amount_min);
  // Eleven elements are the shortest array this record takes, because the required target account
  // sits at index 10. The five elements after it, out of sixteen, are left to their defaults.
  const auto eleven = read<bank::RulePayload>(
      R"([null, "n", true, 1, null, null, null, null, null, "credit", "1000"])");
  EXPECT_EQ(eleven.confidence_override, "0.95");
  EXPECT_EQ(eleven.match_mode, "like");

  // An absent list of kinds is both kinds; an explicit empty one stays empty.
  const auto copy = read<templates::CopyBody>(R"(["a", "b"])");
  // Two lists of one record with different defaults: absent rule ids give an empty list, absent
  // kinds give two entries. A caller therefore has to send an explicit `[]` to get no kinds.
  EXPECT_TRUE(copy.rule_ids.empty());
  EXPECT_EQ(copy.kinds, (std::vector<std::string>{"suggestion", "exclusion"}));
  EXPECT_TRUE(read<templates::CopyBody>(R"(["a", "b", [], []])").kinds.empty());
  // The key form must give the same default as the two-element array above.
  EXPECT_EQ(read<templates::CopyBody>(R"({"source_company_id": "a", "target_company_id": "b"})").kinds.size(), 2u);

  // Here absence is kept apart from an empty list: left off, the optional is unset; sent as `[]`,
  // it is set and holds nothing. Merging the two would lose the difference between making no
  // selection and selecting nothing.
  EXPECT_FALSE(read<ledger::ApplyBody>(R"([null, "t"])").selected_account_ids);
  const auto apply_none = read<ledger::ApplyBody>(R"([null, "t", []])").selected_account_ids;
  // ASSERT, since the next line dereferences the optional.
  ASSERT_TRUE(apply_none);
  EXPECT_TRUE(apply_none->empty());

  // The sixth element is free-form JSON and is kept as sent, with the key and the text "100"
  // unchanged; dump() only writes it without spaces.
  const auto filed = read<vat::MarkFiledBody>(R"([null, 2024, "quarter", 1, null, {"1a": "100"}])");
  ASSERT_TRUE(filed.rubrieken);
  EXPECT_EQ(filed.rubrieken->dump(), R"({"1a":"100"})");
  // Four elements are enough, so both the fifth and the sixth may be left off.
  EXPECT_FALSE(read<vat::MarkFiledBody>(R"([null, 2024, "quarter", 1])").rubrieken);

  // Defaults apply inside nested records as well: the row gives two of its five elements and the
  // remaining ones become empty text. A row of one element is refused, as the edge cases show.
  const auto suppletie = read<vat::SuppletiePdfBody>(R"(["BV", null, null, 2024, [["1a", "Leveringen"]]])");
  EXPECT_EQ(suppletie.total_aangegeven, "");
  EXPECT_EQ(suppletie.generated_on, "");
  // Stops the test if the row is missing, because the next line indexes into the list.
  ASSERT_EQ(suppletie.rows.size(), 1u);
  EXPECT_EQ(suppletie.rows[0].verschil, "");

  const auto integration = read<integrations::CreatePayload>(R"([null, "mollie", "n", false, {}])");
  // The `{}` sent at index 4 is not this value. The config is the sixth element, left off here,
  // and its default is an empty object; the six-element body below shows its place.
  EXPECT_EQ(integration.config.dump(), "{}");
  EXPECT_FALSE(integration.sync_journal_id);
  EXPECT_EQ(integration.sync_interval_minutes, 15);
  // An explicit null at index 5 stays null and is not replaced by the default `{}`, so code that
  // uses the config can meet either one.
  EXPECT_TRUE(read<integrations::CreatePayload>(R"([null, "mollie", "n", false, {}, null])").config.is_null());

  const auto rule_create =
      read<approvals::CreateRulePayload>(R"([null, "n", {"type": "journal", "journal_id": "MEM"}])");
  // The group falls back to empty text, not to an unset optional. Sending null in its place is
  // refused, so leaving it off is the only way to get this default without writing `""`.
  EXPECT_EQ(rule_create.approver_group_id, "");
  EXPECT_EQ(rule_create.mode, "");
  EXPECT_TRUE(rule_create.enabled);
  EXPECT_EQ(rule_create.sort_order, 0);

  // `enabled` at index 2 has a default, but the element at index 3 has none, so an array cannot
  // stop before it: `[null, "n"]` is refused with length 3. The nulls fill such places, and only
  // the last two of the seven elements are defaulted.
  const auto filter = read<mailbox::FilterBody>(R"([null, "n", false, null, null])");
  EXPECT_FALSE(filter.enabled);
  EXPECT_EQ(filter.require_attachment, "any");
  EXPECT_EQ(filter.sort_order, 0);

  // The company falls back to the text "default" and not to an unset value, unlike the optional
  // `company_id` of other records here.
  EXPECT_EQ(read<auth::SetUserGroupsBody>(R"({"user_id": "u", "groups": []})").company_id, "default");
  EXPECT_EQ(read<settings::RestoreAsScenarioBody>(R"(["f.db"])").source_company_id, "default");
  const auto user = read<auth::CreateUserBody>(R"(["u", "p", "d"])");
  // Absent companies leave an unset optional, while absent groups give an empty list; the two must
  // be tested differently by whoever reads the record.
  EXPECT_FALSE(user.companies);
  EXPECT_TRUE(user.groups.empty());
  const auto dimension = read<analysis::DimensionPayload>(R"([null, "c", "n"])");
  EXPECT_EQ(dimension.sort_order, 0);
  EXPECT_TRUE(dimension.active);
  // The flag is the fifth element and is true when left off. Only an explicit false turns it off,
  // as the next line shows, since null is refused as not being a boolean.
  EXPECT_TRUE(read<companies::EmailBundleBody>(R"([null, 2024, null, null])").include_attachments);
  EXPECT_FALSE(read<companies::EmailBundleBody>(R"([null, 2024, null, null, false])").include_attachments);

  const auto learn = read<documents::LearnBody>(R"(["s", "a"])");
  EXPECT_FALSE(learn.vat_rate || learn.relation_id || learn.company_id);
  // Compares optional with optional, so an unset rate fails the expectation without being
  // dereferenced.
  EXPECT_EQ(read<documents::LearnBody>(R"(["s", "a", 21])").vat_rate, std::optional<std::uint8_t>(21));

  // The config names only rows and columns. The expectations go down into its nested records,
  // because a missing `sort`, `insights` or `filter` must still produce a complete record with its
  // own defaults.
  const auto report = read<reports::CreatePayload>(R"({"name": "Omzet", "config": {"rows":{"type":"account"},"columns":{"type":"total"}}})");
  EXPECT_EQ(report.report_type, "ledger");
  EXPECT_EQ(report.visibility, "private");
  EXPECT_EQ(report.chart_type, "none");
  EXPECT_FALSE(report.pinned_dashboard);
  EXPECT_FALSE(report.company_id || report.description || report.owner_user_id);
  EXPECT_EQ(report.config.measure, rec::Measure::DebitMinusCredit);
  EXPECT_EQ(report.config.sort.by, rec::SortKey::Label);
  EXPECT_EQ(report.config.sort.direction, rec::SortDirection::Asc);
  EXPECT_FALSE(report.config.insights.enabled);
  EXPECT_EQ(report.config.insights.percent_threshold, 20.0);
  EXPECT_EQ(report.config.insights.amount_threshold, 100.0);
  EXPECT_EQ(report.config.insights.top_n, 5u);
  EXPECT_TRUE(report.config.filter.dimension_filters.empty());
  // The same config in positional form: rows, columns, measure, filter, sort, insights. The
  // insights array stops after two elements, so the percentage is 10 instead of 20 while the count
  // of insights keeps its default of 5. The integer 10 is accepted for a floating-point field.
  const auto insights = read<reports::PreviewPayload>(R"({"config": [{"type": "account"}, {"type": "total"}, "line_count", {}, ["total"], [true, 10]]})");
  EXPECT_EQ(insights.config.insights.percent_threshold, 10.0);
  EXPECT_EQ(insights.config.insights.top_n, 5u);
  EXPECT_EQ(insights.config.sort.by, rec::SortKey::Total);
  EXPECT_EQ(insights.config.measure, rec::Measure::LineCount);
}

// Some update fields tell three cases apart: absent (`given` is false), null (`is_null()` is true)
// and a value. A plain optional would give the same result for the first two, and an update could
// not distinguish leaving a field alone from clearing it.
TEST(RequestBodyValues, ThreeStatesKeepAbsentApartFromNull) {
  // This record needs its full seven elements as an array; six nulls are refused. Absence can
  // therefore only be expressed in the key form, as the next line does.
  const auto seven_nulls = read<integrations::IntegrationUpdate>(R"([null, null, null, null, null, null, null])");
  EXPECT_TRUE(seven_nulls.sync_journal_id.is_null());
  EXPECT_FALSE(read<integrations::IntegrationUpdate>("{}").sync_journal_id.given);

  EXPECT_TRUE(read<reports::UpdatePayload>(R"({"id": "r1", "description": null})").description.is_null());
  EXPECT_FALSE(read<reports::UpdatePayload>(R"({"id": "r1"})").description.given);
  // In this record the elements after the id may be left off, and that counts as absent and not as
  // null, so a one-element array requests no change.
  const auto only_id = read<reports::UpdatePayload>(R"(["r1"])");
  EXPECT_FALSE(only_id.description.given || only_id.name || only_id.config || only_id.pinned_dashboard);

  const auto value = read<analysis::UpdateValuePayload>(R"(["v1"])");
  EXPECT_FALSE(value.description.given);
  // Elements written as null are given ones. This is the array counterpart of `"description":
  // null` and the opposite of stopping after the id.
  EXPECT_TRUE(read<analysis::UpdateValuePayload>(R"(["v1", null, null, null, null])").description.is_null());

  // A plain optional: a trigger that is sent as null or left off reads as unset.
  EXPECT_FALSE(read<approvals::UpdateRulePayload>(R"(["i", null, null, null])").trigger);
}

TEST(RequestBodyValues, RecordsWithoutARouteOfTheirOwn) {
  // Nested records and the field-less body, read on their own.
  EXPECT_EQ(refusal<auth::TotpSetupBody>("[]"), "accepted");
  // Unknown keys are skipped together with their nested values, and a repeated one is no error:
  // `a` occurs twice here. The duplicate check concerns declared names only.
  EXPECT_EQ(refusal<auth::TotpSetupBody>(R"({"a": [1, {"b": null}], "a": 2})"), "accepted");
  // Read directly, the detail lacks the "syntax: " mark that the table of edge cases shows for
  // such a refusal. Through its route this same body is accepted, because there a refused body
  // counts as none.
  EXPECT_EQ(refusal<auth::TotpSetupBody>("[1]"), "trailing characters");
  EXPECT_EQ(refusal<templates::ImportData>("[]"), "accepted");
  EXPECT_EQ(refusal<bulk::BulkFilter>("{}"), "accepted");
  EXPECT_EQ(refusal<bulk::BulkFilter>(R"({"account_id": "1000", "x": {"y": [1, 2]}})"), "accepted");
  // The empty object above is accepted while five nulls are not: nullable fields may be missing as
  // keys, but the array form needs all six places filled.
  EXPECT_EQ(refusal<bulk::BulkFilter>("[null, null, null, null, null]"),
            "invalid length 5, expected struct BulkFilter with 6 elements");
  EXPECT_EQ(refusal<journal::ImportLine>(R"({"account_id": "1000"})"), "accepted");
  EXPECT_EQ(refusal<journal::ImportLine>(R"({"debit": "1"})"), "missing field `account_id`");
  // The account is missing here too, yet the wrong type is reported: values are checked while they
  // are read, and missing fields only once the object ends.
  EXPECT_EQ(refusal<journal::ImportLine>(R"({"debit": 1})"), "debit: invalid type: integer `1`, expected a string");
  EXPECT_EQ(refusal<core::BankAccount>(R"(["NL01"])"), "invalid length 1, expected struct BankAccount with 2 elements");
  EXPECT_EQ(refusal<core::Address>(R"(["s", "c", "p"])"), "invalid length 3, expected struct Address with 4 elements");
  EXPECT_EQ(refusal<bank::BookEntrySplit>(R"(["inv"])"), "invalid length 1, expected struct BookEntrySplit with 2 elements");
  // Six of nine elements are the minimum; with five the same record is refused in the bank case of
  // the table.
  EXPECT_EQ(refusal<bank::BookEntry>(R"(["2024-01-01", "1", "Credit", "d", "1300", null])"), "accepted");
  // A trailing null does not stand in for the missing fifth element.
  EXPECT_EQ(refusal<annual_report::BulkMappingItem>(R"([1, null, "1000", null])"),
            "invalid length 4, expected struct BulkMappingItem with 5 elements");
  EXPECT_EQ(refusal<analysis::TagBatchItem>(R"([1, 2, "d"])"), "invalid length 3, expected struct TagBatchItem with 4 elements");
  EXPECT_EQ(refusal<analysis::BulkItem>(R"(["4000", 1, "10"])"), "accepted");
  // The reader takes the two ends of a range as plain text and does not check that they are dates,
  // so a successful read says nothing about their form.
  EXPECT_EQ(refusal<rec::DateRange>(R"(["anything", "else"])"), "accepted");
  EXPECT_EQ(refusal<rec::DimensionFilter>(R"(["d"])"), "invalid length 1, expected struct DimensionFilter with 2 elements");
  // Amounts have to be strings. The path `[1]` points at the second element; the "0" after it
  // would have been accepted.
  EXPECT_EQ(refusal<integrations::SuggestedLine>(R"(["1000", 1, "0", "d", null, null])"),
            "[1]: invalid type: integer `1`, expected a Decimal type representing a fixed-point number");
  // Empty lists are valid values, so the reader accepts a booking without lines; it checks shape
  // and not bookkeeping content.
  EXPECT_EQ(refusal<integrations::SuggestedBooking>(R"(["2024-01-01", "d", [], []])"), "accepted");
  EXPECT_EQ(refusal<integrations::UpdateBody>("[]"), "accepted");
  EXPECT_EQ(refusal<integrations::ConfirmBody>("[]"), "accepted");
}

}  // namespace
}  // namespace morvinta::records_test
