// Every route's query record against its reading rules, through the real
// server: a value that does not convert and the first missing required key
// are refused with their exact texts before the handler runs; where a key is
// required on some routes of a shared record only, the other routes read
// without it.
#include <gtest/gtest.h>

#include "documents_fixture.hpp"

using namespace morvinta::records_test;

namespace {

// Both outcomes in check_rows hinge on this text: a refused row expects it followed by the refusal
// as the whole body, an accepted row expects a body that does not begin with it. The closing blank
// belongs to it, because the refusal is appended directly.
constexpr std::string_view kPrefix = "Failed to deserialize query string: ";

// Rows are filled by position and all four members are strings, so two values in the wrong order
// still compile and show up only as a failing request.
struct QueryRow {
  // Goes into the failure trace only; a wrong record name here fails no test.
  std::string record;
  std::string method;
  // Sent as written, so blanks, plus signs and percent signs must already be in their encoded
  // form.
  std::string target;  // path and query
  // The reading failure; empty when the query reads and the handler decides.
  std::string refusal;
};

// Covers more than letters: "1.5", "1e2", a lone "-" and a negative number for an unsigned key all
// end here. So period_number=-1 is refused with this text, while limit=-5 on the drafts list
// reads, that key being signed.
const std::string kDigit = "invalid digit found in string";
// For values made of valid digits that pass the upper bound. The rows use the first value past it,
// which pins the width of the key: 256 for 8 bits unsigned, 2147483648 for 32 bits signed,
// 4294967296 for 32 bits unsigned, 9223372036854775808 for 64 bits signed.
const std::string kLarge = "number too large to fit in target type";
// A key given without a value is not the same as an absent key: /api/v1/kor/status reads without
// "year" but is refused with "year=".
const std::string kEmpty = "cannot parse integer from empty string";
// Only the exact lower-case words read. "True", "TRUE", "1", "yes" and a bare "force" without "="
// are all refused.
const std::string kBool = "provided string was not `true` or `false`";
// Like the four texts above, it is used while the tables below are initialised. Namespace-scope
// objects of one source file are initialised in the order they stand, so the constants must stay
// above the tables, or the rows would copy strings that are not constructed yet.
std::string missing(const std::string& key) { return "missing field `" + key + "`"; }

// Where a record serves routes with different demands, the table holds rows of both kinds:
// NumericIdQuery without "id" is refused on profit-shares/delete and reads on vat/rates/delete,
// yet an "id" that is no number is refused on both. The first two rows set a repeated known key,
// which is refused, against a repeated unknown key, which is ignored.
const std::vector<QueryRow> kSharedRecords{
    {"CompanyQuery", "GET", "/api/v1/journals?company_id=default&company_id=default", "duplicate field `company_id`"},
    {"CompanyQuery", "GET", "/api/v1/vat/codes?company_id=default&foo=1&foo=2", ""},
    {"IdQuery", "GET", "/api/v1/documents/download?id=a&id=b", "duplicate field `id`"},
    {"NumericIdQuery", "DELETE", "/api/v1/annual-report/profit-shares/delete", missing("id")},
    {"NumericIdQuery", "DELETE", "/api/v1/annual-report/profit-shares/delete?id=1.5", kDigit},
    {"NumericIdQuery", "DELETE", "/api/v1/vat/rates/delete", ""},
    {"NumericIdQuery", "DELETE", "/api/v1/vat/rates/delete?id=x", kDigit},
    {"IdCompanyQuery", "DELETE", "/api/v1/annual-report/stakeholders/delete", missing("id")},
    {"IdCompanyQuery", "DELETE", "/api/v1/annual-report/fixed-assets/delete?company_id=default", missing("id")},
    {"IdCompanyQuery", "GET", "/api/v1/ledger/get", ""},
    {"IdCompanyQuery", "GET", "/api/v1/templates/get", ""},
    {"IdCompanyQuery", "DELETE", "/api/v1/vat/codes/delete", ""},
    {"NumericIdCompanyQuery", "DELETE", "/api/v1/annual-report/sections/delete", missing("id")},
    {"NumericIdCompanyQuery", "DELETE", "/api/v1/annual-report/sections/delete?id=abc", kDigit},
    {"NumericIdCompanyQuery", "GET", "/api/v1/transactions/get?id=abc", kDigit},
    {"NumericIdCompanyQuery", "GET", "/api/v1/transactions/get", ""},
    {"CompanyIdQuery", "GET", "/api/v1/groups/get", missing("id")},
    {"CompanyIdQuery", "GET", "/api/v1/custom-reports/get?company_id=default", missing("id")},
    {"CompanyIdQuery", "GET", "/api/v1/margin/goods/get", missing("id")},
    {"CompanyIdQuery", "POST", "/api/v1/integrations/drafts/reject", missing("id")},
    {"CompanyIdQuery", "GET", "/api/v1/integrations/runs", missing("id")},
    {"CompanyNumericIdQuery", "GET", "/api/v1/ubl", missing("id")},
    {"CompanyNumericIdQuery", "GET", "/api/v1/ubl/preview?id=12a", kDigit},
    {"CompanyYearQuery", "GET", "/api/v1/budgets", missing("year")},
    {"CompanyYearQuery", "GET", "/api/v1/annual-report/fixed-assets/kia", missing("year")},
    {"CompanyYearQuery", "POST", "/api/v1/annual-report/fixed-assets/post-depreciation", missing("year")},
    {"CompanyYearQuery", "GET", "/api/v1/annual-report/fixed-assets/kia?year=2024.0", kDigit},
    {"CompanyYearQuery", "GET", "/api/v1/kor/status", ""},
    {"CompanyYearQuery", "GET", "/api/v1/kor/status?year=", kEmpty},
    {"CompanyYearQuery", "GET", "/api/v1/xaf/export?year=x", kDigit},
    {"CompanyFiscalYearQuery", "GET", "/api/v1/vat/return-status", missing("fiscal_year")},
    {"CompanyFiscalYearQuery", "GET", "/api/v1/number-control/invoice-refs", missing("fiscal_year")},
    {"CompanyFiscalYearQuery", "GET", "/api/v1/annual-report/capital-mutations", missing("fiscal_year")},
    {"CompanyFiscalYearQuery", "GET", "/api/v1/margin/period-totals", missing("fiscal_year")},
    {"CompanyFiscalYearQuery", "GET", "/api/v1/reports/liquidity-trend", ""},
    {"CompanyFiscalYearQuery", "GET", "/api/v1/reports/missing-bookings", ""},
    {"CompanyFiscalYearQuery", "GET", "/api/v1/annual-report/reclassify-suggestions", ""},
    {"CompanyFiscalYearQuery", "GET", "/api/v1/annual-report/profit-shares", ""},
    {"CompanyFiscalYearQuery", "GET", "/api/v1/reports/missing-bookings?fiscal_year=+2024x", kDigit},
    {"CompanyTransactionIdQuery", "GET", "/api/v1/approvals/for-transaction", missing("transaction_id")},
    {"CompanyTransactionIdQuery", "GET", "/api/v1/analysis/lines/by-transaction", missing("transaction_id")},
    {"CompanyTransactionIdQuery", "GET", "/api/v1/documents", ""},
    {"CompanyTransactionIdQuery", "GET", "/api/v1/documents?transaction_id=-", kDigit},
    {"CompanyStatusQuery", "GET", "/api/v1/mailbox/messages?status=a&status=a", "duplicate field `status`"},
};

// The fiscal_year rows separate the sign from the blank: "%2B2024" decodes to "+2024" and reads,
// whereas a bare "+2024" decodes to a blank and digits and is refused just like "%202024". For a
// required text key, being present is enough: "q=" reads although it is empty.
const std::vector<QueryRow> kListRecords{
    {"TransactionListQuery", "GET", "/api/v1/transactions?fiscal_year=2024.0", kDigit},
    {"TransactionListQuery", "GET", "/api/v1/transactions?fiscal_year=%202024", kDigit},
    {"TransactionListQuery", "GET", "/api/v1/transactions?fiscal_year=%2B2024", ""},
    {"TransactionListQuery", "GET", "/api/v1/transactions?fiscal_year=+2024", kDigit},  // "+" is a blank
    {"TransactionListQuery", "GET", "/api/v1/transactions?period_number=-1", kDigit},
    {"TransactionListQuery", "GET", "/api/v1/transactions?period_number=256", kLarge},
    {"LedgerListQuery", "GET", "/api/v1/ledger?page=x", kDigit},
    {"LedgerListQuery", "GET", "/api/v1/ledger?per_page=4294967296", kLarge},
    {"RelationListQuery", "GET", "/api/v1/relations?per_page=", kEmpty},
    {"LedgerEntriesQuery", "GET", "/api/v1/ledger/entries?fiscal_year=", kEmpty},
    {"AuditListQuery", "GET", "/api/v1/audit?page=-", kDigit},
    {"ClientTransactionListQuery", "GET", "/api/v1/client/transactions?page=1e2", kDigit},
    {"DraftListQuery", "GET", "/api/v1/integrations/drafts?limit=9223372036854775808", kLarge},
    {"DraftListQuery", "GET", "/api/v1/integrations/drafts?limit=-5", ""},
    {"TimeEntryListQuery", "GET", "/api/v1/time-entries?limit=x", kDigit},
    {"TimeEntryListQuery", "GET", "/api/v1/time-entries/summary?limit=x", kDigit},
    {"SearchQuery", "GET", "/api/v1/search", missing("q")},
    {"SearchQuery", "GET", "/api/v1/search?q=", ""},
};

// With several keys absent, the one named is the first in the record's order: return-status
// without any key reports fiscal_year, and with fiscal_year and period_type given it reports
// period_number. The "too small" text is written out in its row because only that one needs it;
// -2147483649 is one below the 32-bit signed minimum.
const std::vector<QueryRow> kRouteRecords{
    {"BookQuery", "POST", "/api/v1/journals/book?force", kBool},
    {"BookQuery", "POST", "/api/v1/journals/book?force=True", kBool},
    {"LedgerBalanceQuery", "GET", "/api/v1/ledger/balance?up_to_period=256", kLarge},
    {"LedgerBalanceQuery", "GET", "/api/v1/ledger/balance?fiscal_year=x", kDigit},
    {"CsvImportQuery", "POST", "/api/v1/imports/csv/relations?dry_run=TRUE", kBool},
    {"PeriodsQuery", "GET", "/api/v1/periods?year=x", kDigit},
    {"PeriodsQuery", "POST", "/api/v1/periods/close?period=256", kLarge},
    {"YearEndCloseQuery", "POST", "/api/v1/yearend/2024/close?skip_opening_balance=1", kBool},
    {"YearEndCloseQuery", "POST", "/api/v1/yearend/2024/reopen?confirm_filed=yes", kBool},
    {"ObWorksheetQuery", "GET", "/api/v1/vat/ob-worksheet?from_period=1&to_period=3", missing("fiscal_year")},
    {"ObWorksheetQuery", "GET", "/api/v1/vat/ob-worksheet?fiscal_year=2024&from_period=1", missing("to_period")},
    {"ObWorksheetQuery", "GET", "/api/v1/vat/ob-worksheet?fiscal_year=2024&from_period=x&to_period=1", kDigit},
    {"IcpQuery", "GET", "/api/v1/vat/icp?year=2025", missing("quarter")},
    {"IcpQuery", "GET", "/api/v1/vat/icp?year=2025&quarter=300", kLarge},
    {"IcpQuery", "GET", "/api/v1/vat/icp/csv?quarter=1", missing("year")},
    {"ReturnStatusKeyQuery", "DELETE", "/api/v1/vat/return-status", missing("fiscal_year")},
    {"ReturnStatusKeyQuery", "DELETE", "/api/v1/vat/return-status?fiscal_year=2024&period_type=q", missing("period_number")},
    {"ReturnStatusKeyQuery", "DELETE", "/api/v1/vat/return-status?fiscal_year=2024&period_number=1", missing("period_type")},
    {"EffectiveRateQuery", "GET", "/api/v1/vat/rates/effective", missing("vat_code_id")},
    {"EffectiveRateQuery", "GET", "/api/v1/vat/rates/effective?vat_code_id=21", missing("date")},
    {"MarginReportQuery", "GET", "/api/v1/margin/report", missing("fiscal_year")},
    {"MarginReportQuery", "GET", "/api/v1/margin/report?fiscal_year=2024&quarter=-1", kDigit},
    {"StandardReportQuery", "GET", "/api/v1/reports/trial-balance?fiscal_year=x", kDigit},
    {"StandardReportQuery", "GET", "/api/v1/reports/balance-sheet?fiscal_year=2147483648", kLarge},
    {"StandardReportQuery", "GET", "/api/v1/reports/profit-loss?fiscal_year=-2147483649", "number too small to fit in target type"},
    {"StandardReportQuery", "GET", "/api/v1/reports/annual-accounts?fiscal_year=", kEmpty},
    {"AgingQuery", "GET", "/api/v1/reports/aging?fiscal_year=x", kDigit},
    {"ComparisonQuery", "GET", "/api/v1/reports/comparison?year2=x", kDigit},
    {"CashForecastQuery", "GET", "/api/v1/reports/liquidity-forecast?weeks=-1", kDigit},
    {"CashForecastQuery", "GET", "/api/v1/reports/liquidity-forecast?payment_days=x", kDigit},
    {"MonthlyTrendQuery", "GET", "/api/v1/reports/monthly-trend?fiscal_year=x", kDigit},
    {"AllowGlobalQuery", "DELETE", "/api/v1/account-rules/exclusions/1?allow_global=yes", kBool},
    {"RulesExportQuery", "GET", "/api/v1/account-rules/export?include_global=1", kBool},
    {"SectionAccountsQuery", "GET", "/api/v1/annual-report/sections/accounts?section_id=abc", kDigit},
    {"SectionAccountsQuery", "GET", "/api/v1/annual-report/sections/accounts", missing("section_id")},
    {"SectionAccountQuery", "DELETE", "/api/v1/annual-report/sections/accounts/delete?section_id=1", missing("account_id")},
    {"SectionAccountQuery", "DELETE", "/api/v1/annual-report/sections/accounts/delete?account_id=1", missing("section_id")},
    {"ApplyTemplateQuery", "POST", "/api/v1/annual-report/apply-template", missing("legal_form")},
    {"LegalFormQuery", "GET", "/api/v1/annual-report/text-defaults", missing("legal_form")},
    {"DepreciationRunQuery", "POST", "/api/v1/annual-report/fixed-assets/calculate-depreciation", missing("year")},
    {"FixedAssetListQuery", "GET", "/api/v1/annual-report/fixed-assets?year=x", kDigit},
    {"AnnualReportQuery", "GET", "/api/v1/annual-report/generate", missing("fiscal_year")},
    {"AnnualReportQuery", "GET", "/api/v1/annual-report/pdf?fiscal_year=2024&post_result_destination=1", kBool},
    {"MultiYearQuery", "GET", "/api/v1/annual-report/multi-year?years=x", kDigit},
    {"ConfigExportQuery", "GET", "/api/v1/annual-report/config/export?include_global_rules=no", kBool},
    {"PurgeQuery", "POST", "/api/v1/companies/purge?confirm=YES", missing("company_id")},
    {"AccountantPackageQuery", "GET", "/api/v1/exports/accountant", missing("year")},
    {"AccountantPackageQuery", "GET", "/api/v1/exports/accountant?year=2024&include_attachments=FALSE", kBool},
    {"BudgetKeyQuery", "DELETE", "/api/v1/budgets/delete?fiscal_year=2024&account_id=4000", missing("month")},
    {"BudgetKeyQuery", "DELETE", "/api/v1/budgets/delete?fiscal_year=2024&account_id=4000&month=256", kLarge},
    {"BudgetVarianceQuery", "GET", "/api/v1/budgets/variance", missing("year")},
    {"DimensionValuesQuery", "GET", "/api/v1/analysis/values?include_archived=x", kBool},
    {"ValueUsageQuery", "GET", "/api/v1/analysis/usage", missing("value_id")},
    {"LineTagsQuery", "GET", "/api/v1/analysis/lines?transaction_id=1", missing("line_nr")},
    {"LineTagsQuery", "GET", "/api/v1/analysis/lines?transaction_id=x&line_nr=1", kDigit},
    {"ConversionQuery", "GET", "/api/v1/currency/convert?from=USD", missing("amount")},
    {"ConversionQuery", "GET", "/api/v1/currency/convert?amount=10", missing("from")},
    {"RevaluationQuery", "GET", "/api/v1/currency/revalue/preview?year=2024", missing("period")},
    {"RevaluationQuery", "POST", "/api/v1/currency/revalue/apply?year=2024&period=256", kLarge},
    {"ConsentCallbackQuery", "GET", "/api/v1/integrations/psd2/callback?code=x&error=y", missing("state")},
    {"OauthLoginQuery", "GET", "/api/v1/oauth/login", missing("provider")},
    {"OauthCallbackQuery", "GET", "/api/v1/oauth/callback?state=s", missing("code")},
    {"InviteTokenQuery", "GET", "/api/v1/auth/invite-info", missing("token")},
};

// All rows of a table run in order against one world, and an accepted row does reach its handler.
// A new accepted row that writes can therefore affect the rows after it.
void check_rows(DocumentsWorld& w, const std::vector<QueryRow>& rows) {
  for (const auto& row : rows) {
    // Every row fails on the same few lines below, so the trace is what tells which request was at
    // fault. It lasts for one turn of the loop.
    SCOPED_TRACE(row.record + " " + row.method + " " + row.target);
    const auto r = w.call(row.method, row.target);
    if (row.refusal.empty()) {
      // The status is left unchecked and only printed: the handler may well answer 400 for reasons
      // of its own, and that still counts as a query that was read.
      EXPECT_FALSE(r.body.starts_with(kPrefix)) << r.status << " " << r.body;
    } else {
      EXPECT_EQ(r.status, 400);
      // Compares the complete body, which for a reading failure is plain text and not the JSON
      // object with an "error" that handlers answer with.
      EXPECT_EQ(r.body, std::string(kPrefix) + row.refusal);
    }
  }
}

}  // namespace

TEST(RouteQueries, SharedRecordsAndTheRoutesThatRequireTheirKeys) {
  // Each test builds its own world, so what one table's accepted rows do cannot reach another
  // table.
  DocumentsWorld w;
  check_rows(w, kSharedRecords);
}

TEST(RouteQueries, PagedAndFilteredLists) {
  DocumentsWorld w;
  check_rows(w, kListRecords);
}

TEST(RouteQueries, RecordsOfOneRoute) {
  DocumentsWorld w;
  check_rows(w, kRouteRecords);
}

// A refused query changes nothing: the purge without its company stays a
// reading failure even with the confirmation given, and the company lives on.
TEST(RouteQueries, ARefusedQueryLeavesTheDatabaseAlone) {
  // The company "acme" has to come with the world; nothing in this test inserts it.
  DocumentsWorld w;
  EXPECT_EQ(w.call("POST", "/api/v1/companies/purge?confirm=YES").status, 400);
  // Both values are the same and the purge would be fully confirmed, so it is the repetition
  // itself that is refused, not a conflict between values.
  EXPECT_EQ(w.call("POST", "/api/v1/companies/purge?company_id=acme&confirm=YES&confirm=YES").body,
            std::string(kPrefix) + "duplicate field `confirm`");
  // Must come after both requests, since it is the row's survival that shows neither of them
  // reached the deletion.
  EXPECT_EQ(w.text("SELECT id FROM companies WHERE id = 'acme'"), "acme");
}

// Two routes read the query string as a free-form map: nothing is refused and
// a key given twice takes its last value.
TEST(RouteQueries, FreeFormMapsTakeTheLastValue) {
  DocumentsWorld w;
  // One template that can be found by relation "b" or by its IBAN. The pairs of requests below
  // differ in the order of the values, so the last value alone decides between a hit and none.
  w.exec("INSERT INTO booking_templates (id, company_id, name, journal_id, lines, relation_id, match_iban) "
         "VALUES ('t1', 'default', 'Huur', 'MEMO', '[]', 'b', 'NL91ABNA0417164300')");
  const auto relation = w.get("/api/v1/templates/for-relation?relation_id=a&relation_id=b&extra=1&extra=2");
  // Stops the test here, because the lines after it parse the body as the success answer.
  ASSERT_EQ(relation.status, 200) << relation.body;
  EXPECT_EQ(body_of(relation)["items"].size(), 1u) << relation.body;
  // The reverse order ends on "a", which no template has. Without this half, a route that accepted
  // a hit on either value would pass too.
  EXPECT_EQ(body_of(w.get("/api/v1/templates/for-relation?relation_id=b&relation_id=a"))["items"].size(), 0u);
  // The empty "name" is there to show that it does not get in the way of the match by IBAN.
  const auto match = w.get("/api/v1/templates/for-match?iban=x&iban=NL91ABNA0417164300&name=");
  ASSERT_EQ(match.status, 200) << match.body;
  EXPECT_EQ(body_of(match)["match"], "iban") << match.body;
  EXPECT_EQ(body_of(w.get("/api/v1/templates/for-match?iban=NL91ABNA0417164300&iban=x"))["match"], nullptr);
}

// What a few routes do with keys their records leave optional.
TEST(RouteQueries, WhatRoutesDoWithAbsentOrOddKeys) {
  DocumentsWorld w;
  struct Row {
    std::string method;
    std::string target;
    int status;
    std::string error;  // the answer's "error"
  };
  // The purge rows also fix the order of the handler's checks: "SYSTEM" without confirmation gets
  // the confirmation text, and only with "YES" does the reserved name matter, whatever its case.
  // "confirm=yes" does not count as confirmation. In the last row "abc" passes the reader, so it
  // is the handler that turns the amount down.
  const std::vector<Row> rows{
      {"POST", "/api/v1/companies/purge?company_id=acme", 400,
       "Add ?confirm=YES to confirm deletion. This is irreversible!"},
      {"POST", "/api/v1/companies/purge?company_id=acme&confirm=yes", 400,
       "Add ?confirm=YES to confirm deletion. This is irreversible!"},
      {"POST", "/api/v1/companies/purge?company_id=SYSTEM", 400,
       "Add ?confirm=YES to confirm deletion. This is irreversible!"},
      {"POST", "/api/v1/companies/purge?company_id=SyStem&confirm=YES", 400, "error.company.reserved_system"},
      {"DELETE", "/api/v1/ocr/rules", 400, "supplier_pattern required"},
      {"DELETE", "/api/v1/ocr/rules?supplier_pattern=", 400, "supplier_pattern required"},
      {"GET", "/api/v1/currency/convert?amount=abc&from=USD", 400, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method + " " + row.target);
    const auto r = w.call(row.method, row.target);
    EXPECT_EQ(r.status, row.status) << r.body;
    // Reader and handler both answer 400, so the status cannot tell them apart; the missing prefix
    // shows that the handler decided.
    EXPECT_FALSE(r.body.starts_with(kPrefix)) << r.body;
    // An empty "error" in a row means that the text is not compared.
    if (!row.error.empty()) {
      EXPECT_EQ(body_of(r)["error"], row.error) << r.body;
    }
  }
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM companies WHERE id = 'acme'"), "1");
}

// What the list keys select on the ledger list: exact texts only, paging in
// unsigned arithmetic, and "search" as text contained after form decoding
// (a "%" in it is the character itself, not a wildcard).
TEST(RouteQueries, LedgerListKeys) {
  // The ids are chosen so that text order and number order differ: as text "40" sorts between
  // "1000" and "4000", as a number it would come first.
  DocumentsWorld w;
  w.add_account("1000", "Balance");
  w.add_account("4000");
  w.add_account("40");
  // The blank in the description is what the two "van" searches at the end depend on.
  w.exec("UPDATE ledger_accounts SET description = 'van dam' WHERE id = '40'");
  // Joins the ids in the order of the answer, so one comparison checks both the selection and the
  // sorting. An empty result means that no items came back.
  const auto ids = [&](const std::string& query) {
    const auto r = w.get("/api/v1/ledger?" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    std::string out;
    // Held in a named value because a range-for directly over body_of(r)["items"] could be left
    // with a reference into a temporary that is already destroyed.
    const Json items = body_of(r)["items"];
    for (const auto& item : items) out += (out.empty() ? "" : " ") + item["id"].get<std::string>();
    return out;
  };
  EXPECT_EQ(ids(""), "1000 40 4000");
  EXPECT_EQ(ids("account_type=P"), "40 4000");
  EXPECT_EQ(ids("account_type=B"), "1000");
  // An unknown type is ignored and selects everything, rather than nothing.
  EXPECT_EQ(ids("account_type=profitloss"), "1000 40 4000");
  // Only lower-case "desc" reverses the list; any other case leaves it ascending.
  EXPECT_EQ(ids("sort_dir=DESC"), "1000 40 4000");
  EXPECT_EQ(ids("sort_dir=desc"), "4000 40 1000");
  // Page 0 is not taken as page 1; it comes back empty, with status 200.
  EXPECT_EQ(ids("page=0"), "");
  EXPECT_EQ(ids("per_page=0"), "");
  // Pages count from 1: with one row per page, page 2 skips "1000" and returns "40".
  EXPECT_EQ(ids("per_page=1&page=2"), "40");
  // "4%250" decodes to "4%0". Taken as a wildcard it would find "40" and "4000"; as plain text it
  // finds nothing.
  EXPECT_EQ(ids("search=4%250"), "");
  // Found at the end of the id, so the search is not tied to its beginning; "40" has a single zero
  // and drops out.
  EXPECT_EQ(ids("search=00"), "1000 4000");
  EXPECT_EQ(ids("search=van+dam"), "40");
  // "%2B" decodes to a real plus sign, which the description lacks, while the bare "+" above
  // became the blank that matched.
  EXPECT_EQ(ids("search=van%2Bdam"), "");
}
