// Records of the bookkeeping lists: ledger cards, relation exports, bank
// staging, profiles and match rules, VAT, booking templates, approvals, the
// margin scheme, currencies and number gaps.
#include "records/row_mappers_fixture.hpp"

namespace morvinta::records_test {
namespace {

// One booking of acme (501) with a line of its own text and one for a
// relation, and a foreign-currency sale (601) that has moved in value.
const std::vector<std::string> kBookings = {
    "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Verhuur BV')",
    "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
    "VALUES ('acme', 501, 'MEMO', 'Huur januari', 1, 2024, '2024-01-31')",
    "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, doc_ref, effective_date, "
    "description, amount, debit_credit, relation_id, invoice_ref) VALUES "
    "('acme', 501, 1, '40000', NULL, '2024-01-05', 'Eigen tekst', '125.50', 'Debit', NULL, NULL), "
    "('acme', 501, 2, '13000', 'F-1', '2024-01-31', 'Huur', '125.50', 'Credit', 'R1', 'INV-1')",
    "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, currency) "
    "VALUES ('acme', 601, 'VERKOOP', 'Export', 1, 2024, '2024-01-10', 'USD')",
    "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
    "amount, debit_credit, invoice_ref, base_amount) VALUES "
    "('acme', 601, 1, '13000', '2024-01-10', 'Export', '1000.00', 'Debit', 'INV-US', '900.00'), "
    "('acme', 601, 2, '80000', '2024-01-10', 'Export', '1000.00', 'Credit', NULL, '900.00')",
    "INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES ('USD', 'EUR', '0.95', '2024-01-01')",
};

// Gives both tests the same starting ledger, each in a MapperWorld of its own. Googletest builds a
// new fixture object for each TEST_F, so rows that one test inserts, damages or deletes do not
// belong to the world of the other; both insert ids such as bmr1, bt1, ar1 and mg1 and depend on
// that. Within one test the opposite holds: the member lives for the whole table, and a row can
// read what an earlier row stored. A record that both tests need belongs in kBookings, one that a
// single table needs belongs in that table's seeds.
class BookRecords : public ::testing::Test {
 protected:
  void SetUp() override { world.seed(kBookings); }
  MapperWorld world;
};

// The order of the table is part of the test, because a seed stays in the database for the rows
// after it. An empty seed list means that the record is already there: BookingTemplateBriefRow
// reads bt1 from the row before it, requests rq1, rq2 and rq3 name rule ar1 from ApprovalRuleRow,
// and the exchange rate uses currency AAA from CurrencyRow. Moving or removing a row can therefore
// break a later one. Adding one can too: index is a position in the whole list, so a new record
// that sorts earlier pushes the expected one out of its place.
TEST_F(BookRecords, EachListRecordReadsBackInItsOrderAndForms) {
  // The stored values are chosen so that a wrong conversion shows. Flags go in as 0, 1 or 2, and a
  // 2 must read back as true, as with enabled in bmr1 and amount_is_signed in zz-own. Amounts keep
  // their text, but debit_total is a JSON number, so 125.50 becomes 125.5. An approval trigger
  // comes back as an object, the payload of a pending change as one escaped string. The mapping
  // rows go in unsorted, 1b before 1a and 80001 before 80000; the first item must be 1a with its
  // accounts in order and the description A of account 80000.
  const std::vector<MapperRow> rows = {
      {"LedgerEntryRow: the booking's date and text beside the line's own",
       {},
       "/api/v1/ledger/entries?id=40000&fiscal_year=2024",
       "/items",
       R"({"transaction_id":501,"line_nr":1,"journal_id":"MEMO","date":"2024-01-31","tx_description":"Huur januari",
           "description":"Eigen tekst","amount":"125.50","debit_credit":"Debit","relation_id":null,"doc_ref":null})"},
      {"RelationTransactionRow",
       {},
       "/api/v1/relations/gdpr-export?id=R1",
       "/transactions",
       R"({"id":501,"date":"2024-01-31","description":"Huur januari","journal_id":"MEMO","invoice_ref":"INV-1"})"},
      {"BankStagingLineRow: date and credit_debit keys, empty description kept",
       {"INSERT INTO bank_staging_lines (company_id, imported_at, statement_date, amount, debit_credit, description, "
        "counterparty_name, counterparty_iban, suggested_account_id, dedup_hash) VALUES "
        "('acme', '2024-02-01 10:00:00', '2024-01-30', '99.90', 'Credit', '', NULL, 'NL01BANK', '80000', 'h1')"},
       "/api/v1/bank/staging",
       "/items",
       R"({"id":1,"date":"2024-01-30","amount":"99.90","credit_debit":"Credit","description":"",
           "counterparty_name":null,"counterparty_iban":"NL01BANK","bank_account_iban":null,
           "suggested_account_id":"80000","suggested_relation_id":null,"suggested_invoice_ref":null,
           "imported_at":"2024-02-01 10:00:00","suggested_splits":null,"fiscal_year":null,"period_number":null})"},
      {"BankCsvProfileRow: an own profile after the built-in ones, flags from integers",
       {"INSERT INTO bank_profiles (id, name, description, delimiter, has_header, date_column, date_format, "
        "amount_column, description_column, counterparty_iban_column, amount_is_signed, is_builtin) VALUES "
        "('zz-own', 'Zz eigen', NULL, ';', 0, 0, '%d-%m-%Y', 1, 2, 3, 2, 0)"},
       "/api/v1/bank/profiles",
       "/items",
       R"({"id":"zz-own","name":"Zz eigen","description":null,"delimiter":";","has_header":false,"date_column":0,
           "date_format":"%d-%m-%Y","amount_column":1,"description_column":2,"counterparty_name_column":null,
           "counterparty_iban_column":3,"reference_column":null,"amount_is_signed":true,
           "credit_debit_column":null,"is_builtin":false})",
       10},
      {"BankMatchRuleRow: amounts and confidence stay stored text",
       {"INSERT INTO bank_match_rules (id, company_id, name, enabled, priority, counterparty_name_pattern, "
        "amount_min, direction, target_account_id, confidence_override, created_at, updated_at, match_mode) VALUES "
        "('bmr1', 'acme', 'Huur', 2, 10, '%verhuur%', '10.00', 'debit', '40000', '0.8', '2024-01-01 00:00:00', "
        "'2024-01-02 00:00:00', 'like')"},
       "/api/v1/bank/match-rules/",
       "/items",
       R"({"id":"bmr1","name":"Huur","enabled":true,"priority":10,"counterparty_iban_pattern":null,
           "counterparty_name_pattern":"%verhuur%","description_pattern":null,"amount_min":"10.00","amount_max":null,
           "direction":"debit","target_account_id":"40000","target_relation_id":null,"target_vat_code":null,
           "confidence_override":"0.8","match_mode":"like","note":null,"created_at":"2024-01-01 00:00:00",
           "updated_at":"2024-01-02 00:00:00"})"},
      {"VatReturnRow: the stored snapshot parsed, keys in their stored order",
       {"INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number, filed_at, "
        "rubrieken_json) VALUES ('acme', 2024, 'quarter', 1, '2024-04-20 09:00:00', "
        "' {\"5b\": \"-21.00\", \"1a\": \"100.00\"}\n')"},
       "/api/v1/vat/return-status?fiscal_year=2024",
       "/filed",
       R"({"period_type":"quarter","period_number":1,"filed_at":"2024-04-20 09:00:00","filed_by":null,
           "reference":null,"rubrieken":{"5b":"-21.00","1a":"100.00"}})"},
      {"VatRatePeriodRow: the rate as stored",
       {"INSERT INTO vat_codes (company_id, id, description, rate) VALUES ('acme', 'ZZ9', 'Test', '9')",
        "INSERT INTO vat_rate_periods (id, company_id, vat_code_id, rate, valid_from) "
        "VALUES (901, 'acme', 'ZZ9', '9.00', '2024-01-01')"},
       "/api/v1/vat/rates?vat_code_id=ZZ9",
       "/items",
       R"({"id":901,"company_id":"acme","vat_code_id":"ZZ9","rate":"9.00","valid_from":"2024-01-01",
           "valid_to":null,"description":null})"},
      {"ObRubriekMappingItem: the first row's description",
       {"DELETE FROM ob_rubriek_mapping WHERE company_id = 'acme'",
        "INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id, description) VALUES "
        "('acme', '1b', '80003', ''), ('acme', '1a', '80001', 'B'), ('acme', '1a', '80000', 'A')"},
       "/api/v1/vat/ob-mapping",
       "/items",
       R"({"rubriek":"1a","account_ids":["80000","80001"],"description":"A"})"},
      {"ObRubriekMappingItem: an empty description",
       {},
       "/api/v1/vat/ob-mapping",
       "/items",
       R"({"rubriek":"1b","account_ids":["80003"],"description":""})",
       1},
      {"BookingTemplateRow: lines parsed, is_recurring from an integer",
       {"INSERT INTO booking_templates (id, company_id, name, journal_id, lines, is_recurring, "
        "recurrence_interval, last_used, relation_id, match_name_contains, recurring_day) VALUES "
        "('bt1', 'acme', 'Aaa huur', 'MEMO', '[{\"account_id\": \"40000\"}]', 1, 'monthly', '2024-02-01', 'R1', "
        "'verhuur', NULL)"},
       "/api/v1/templates/",
       "/items",
       R"({"id":"bt1","name":"Aaa huur","description":null,"journal_id":"MEMO","lines":[{"account_id":"40000"}],
           "last_used":"2024-02-01","relation_id":"R1","match_iban":null,"match_name_contains":"verhuur",
           "is_recurring":true,"recurrence_interval":"monthly","recurring_day":null,"next_run_date":null,
           "last_run_date":null})"},
      {"BookingTemplateBriefRow",
       {},
       "/api/v1/templates/for-relation?relation_id=R1",
       "/items",
       R"({"id":"bt1","name":"Aaa huur","journal_id":"MEMO","lines":[{"account_id":"40000"}]})"},
      {"ApprovalRuleRow: the trigger parsed, no group as the empty string",
       {"INSERT INTO approval_rules (id, company_id, name, trigger_json, mode, enabled, sort_order, created_at, "
        "updated_at) VALUES ('ar1', 'acme', 'Groot', '{\"type\": \"amount_over\", \"amount\": 5000.0, "
        "\"side\": \"Debit\"}', 'hard', 1, 0, '2024-01-01 00:00:00', '2024-01-01 00:00:00')"},
       "/api/v1/approvals/rules",
       "/items",
       R"({"id":"ar1","name":"Groot","trigger":{"type":"amount_over","amount":5000.0,"side":"Debit"},
           "approver_group_id":"","mode":"hard","enabled":true,"sort_order":0,"created_at":"2024-01-01 00:00:00",
           "updated_at":"2024-01-01 00:00:00"})"},
      {"ApprovalRequestRow: undecided, its group gone",
       {"INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, status, created_at, "
        "required_group_id) VALUES ('rq1', 'acme', 501, 'ar1', 'hard', 'pending', '2024-02-01 00:00:00', "
        "'gone-group')"},
       "/api/v1/approvals/for-transaction?transaction_id=501",
       "/items",
       R"({"id":"rq1","rule_id":"ar1","rule_name":"Groot","mode":"hard","required_group_id":"gone-group",
           "required_group_name":"","status":"pending","decided_by":null,"decided_by_name":null,"decided_at":null,
           "decision_reason":null,"created_at":"2024-02-01 00:00:00"})"},
      {"PendingApprovalRow: a held booking with its debit total as a number",
       {"INSERT INTO groups (id, company_id, name) VALUES ('g-rev', 'acme', 'Controle')",
        "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('acme', '{admin}', 'g-rev')",
        "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, status, created_at, "
        "required_group_id) VALUES ('rq2', 'acme', 501, 'ar1', 'hard', 'pending', '2024-02-02 00:00:00', 'g-rev')",
        "INSERT INTO pending_changes (id, company_id, entity_type, operation, entity_id, payload_json) "
        "VALUES ('pc1', 'acme', 'relation', 'create', NULL, '{\"name\":\"X\"}')",
        "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, status, created_at, "
        "required_group_id, pending_change_id) VALUES ('rq3', 'acme', 0, 'ar1', 'hard', 'pending', "
        "'2024-02-03 00:00:00', 'g-rev', 'pc1')"},
       "/api/v1/approvals/pending",
       "/items",
       R"({"id":"rq2","transaction_id":501,"pending_change_id":null,"kind":"transaction","rule_id":"ar1",
           "rule_name":"Groot","mode":"hard","required_group_id":"g-rev","status":"pending",
           "created_at":"2024-02-02 00:00:00","tx_date":"2024-01-31","tx_description":"Huur januari",
           "journal_id":"MEMO","is_posted":true,"debit_total":125.5,"entity_type":null,"operation":null,
           "entity_id":null,"payload":null})"},
      {"PendingApprovalRow: a master-data change, its payload as stored text",
       {},
       "/api/v1/approvals/pending",
       "/items",
       R"({"id":"rq3","transaction_id":null,"pending_change_id":"pc1","kind":"entity","rule_id":"ar1",
           "rule_name":"Groot","mode":"hard","required_group_id":"g-rev","status":"pending",
           "created_at":"2024-02-03 00:00:00","tx_date":null,"tx_description":null,"journal_id":null,
           "is_posted":null,"debit_total":0.0,"entity_type":"relation","operation":"create","entity_id":null,
           "payload":"{\"name\":\"X\"}"})",
       1},
      {"MarginGood in the goods list: margin and VAT computed",
       {"INSERT INTO margin_goods (id, company_id, description, purchase_date, purchase_price, sale_date, "
        "sale_price, status, category, created_at) VALUES ('mg1', 'acme', 'Kast', '2024-03-01', '100.00', "
        "'2024-03-15', '150.00', 'sold', 'antique', '2024-03-01 00:00:00')"},
       "/api/v1/margin/goods",
       "",
       R"({"id":"mg1","company_id":"acme","description":"Kast","purchase_date":"2024-03-01",
           "purchase_price":"100.00","purchase_relation_id":null,"purchase_transaction_id":null,
           "sale_date":"2024-03-15","sale_price":"150.00","sale_relation_id":null,"sale_transaction_id":null,
           "status":"sold","category":"antique","created_at":"2024-03-01 00:00:00","margin":"50.00",
           "vat_on_margin":"8.68"})"},
      {"MarginGood in the report",
       {},
       "/api/v1/margin/report?fiscal_year=2024",
       "/items",
       R"({"id":"mg1","company_id":"acme","description":"Kast","purchase_date":"2024-03-01",
           "purchase_price":"100.00","purchase_relation_id":null,"purchase_transaction_id":null,
           "sale_date":"2024-03-15","sale_price":"150.00","sale_relation_id":null,"sale_transaction_id":null,
           "status":"sold","category":"antique","created_at":"2024-03-01 00:00:00","margin":"50.00",
           "vat_on_margin":"8.68"})"},
      {"CurrencyRow: no symbol, no decimals, inactive",
       {"INSERT INTO currencies (code, name, symbol, decimals, active) VALUES ('AAA', 'Test munt', '', 0, 0)"},
       "/api/v1/currency/currencies",
       "/items",
       R"({"code":"AAA","name":"Test munt","symbol":"","decimals":0,"active":false})"},
      {"ExchangeRateRow: the rate as stored text",
       {"INSERT INTO exchange_rates (id, from_currency, to_currency, rate, date) "
        "VALUES (9001, 'AAA', 'EUR', '1.0834', '2099-01-01')"},
       "/api/v1/currency/rates",
       "/items",
       R"({"id":9001,"from_currency":"AAA","to_currency":"EUR","rate":"1.0834","date":"2099-01-01"})"},
      {"RevaluationLineItem: the four amounts as decimal text",
       {},
       "/api/v1/currency/revalue/preview?year=2024&period=1&as_of=2024-01-31",
       "/items",
       R"({"account_id":"13000","relation_id":null,"invoice_ref":"INV-US","currency":"USD",
           "original_amount":"1000.00","historical_base":"900.00","current_base":"950.00","delta":"50.00"})"},
      {"NumberGapRow: from, to and count",
       {"INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
        "VALUES ('beta', 1, 'MEMO', 'a', 1, 2024, '2024-01-01'), ('beta', 2, 'MEMO', 'b', 1, 2024, '2024-01-01'), "
        "('beta', 5, 'MEMO', 'c', 1, 2024, '2024-01-01'), ('beta', 7, 'MEMO', 'd', 1, 2024, '2024-01-01')"},
       "/api/v1/number-control/gaps?company_id=beta",
       "/gaps",
       R"({"from":3,"to":4,"count":2})"},
      {"NumberGapRow: a run of one",
       {},
       "/api/v1/number-control/gaps?company_id=beta",
       "/gaps",
       R"({"from":6,"to":6,"count":1})",
       1},
  };
  // Some expected values are computed or depend on position. For mg1 the margin is 150.00 - 100.00
  // = 50.00, and 21/121 of that is 8.677, shown as 8.68. Numbers 1, 2, 5 and 7 of beta leave the
  // gap 3 to 4 with count 2 at index 0, and 6 to 6 with count 1 at index 1. Profile zz-own is
  // expected at index 10, so exactly ten profiles must come before it, and another built-in one
  // would move it. Request rq3 is stored with transaction_id 0, which must read back as null, with
  // a debit_total of 0.0.
  expect_mapper_rows(world, rows);
}

// Separates the columns whose bad value stops the whole request from those that get a substitute.
// An unreadable amount, column position, account id, number of decimals or is_recurring costs the
// caller the complete list, even if the other records are sound. A bad priority, confidence,
// stored JSON text or purchase price gives way to 100, 0.95, null, an empty object or a zero in
// the sum, and the list still arrives. The damage can be stored at all because SQLite keeps a blob
// literal such as X'3939' as a blob in a text column, and a word such as hoog as text in an
// integer column.
TEST_F(BookRecords, AnUnreadableColumnTakesItsFallbackOrEndsTheRequest) {
  // Four of these records are damaged from the start and stay so for the whole test: the VAT
  // snapshot and the template lines hold a complete JSON value followed by more text, the trigger
  // is a blob and the purchase price is a word. The table rows that check them have empty seed and
  // undo lists. The staging line and the match rule go in readable, and the table damages one of
  // their columns at a time. The pointers use position 0, so a second match rule, template,
  // approval rule or margin good that sorts first would be checked in place of the intended one.
  world.seed({
      "INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, dedup_hash) "
      "VALUES ('acme', '2024-01-30', '99.90', 'Credit', 'h1')",
      "INSERT INTO bank_match_rules (id, company_id, name, target_account_id) VALUES ('bmr1', 'acme', 'Huur', "
      "'40000')",
      "INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number, rubrieken_json) "
      "VALUES ('acme', 2024, 'month', 1, '{\"1a\": 1} x')",
      "INSERT INTO booking_templates (id, company_id, name, journal_id, lines) "
      "VALUES ('bt1', 'acme', 'Huur', 'MEMO', '[] []')",
      "INSERT INTO approval_rules (id, company_id, name, trigger_json, mode) VALUES ('ar1', 'acme', 'Groot', "
      "X'7B7D', 'soft')",
      "INSERT INTO margin_goods (id, company_id, description, purchase_date, purchase_price, sale_date, "
      "sale_price, status, created_at) VALUES ('mg1', 'acme', 'Kast', '2024-03-01', 'gratis', '2024-03-15', '50.00', 'sold', "
      "'2024-03-01 00:00:00')",
  });
  // A row that damages a record also repairs it in undo, because later rows may read the same one:
  // priority and confidence both belong to bmr1. The undo must reach exactly what the seed
  // reached. The ledger UPDATE hits both lines of 501, and one undo suits both since each held
  // 125.50. The profile seed picks the lowest id, and its undo finds that profile again by the
  // value 3000000000, which lies above 2147483647, the largest signed 32-bit number. Records that
  // a seed adds, rubriek 9z and currency AAA, are deleted again. For mg1 the margin is 50.00 - 0 =
  // 50.00.
  const std::vector<FallbackRow> rows = {
      {"LedgerEntryRow: an amount that is no text ends the request",
       {"UPDATE transaction_lines SET amount = X'3132' WHERE company_id = 'acme' AND transaction_id = 501"},
       "/api/v1/ledger/entries?id=40000&fiscal_year=2024",
       "",
       "",
       {"UPDATE transaction_lines SET amount = '125.50' WHERE company_id = 'acme' AND transaction_id = 501"}},
      {"BankStagingLineRow: an amount that is no text ends the request",
       {"UPDATE bank_staging_lines SET amount = X'3939'"},
       "/api/v1/bank/staging",
       "",
       "",
       {"UPDATE bank_staging_lines SET amount = '99.90'"}},
      {"BankCsvProfileRow: a column position beyond 32 bits ends the request",
       {"UPDATE bank_profiles SET date_column = 3000000000 WHERE id = (SELECT MIN(id) FROM bank_profiles)"},
       "/api/v1/bank/profiles",
       "",
       "",
       {"UPDATE bank_profiles SET date_column = 0 WHERE date_column = 3000000000"}},
      {"BankMatchRuleRow: an unreadable priority gives 100",
       {"UPDATE bank_match_rules SET priority = 'hoog'"},
       "/api/v1/bank/match-rules/",
       "/items/0/priority",
       "100",
       {"UPDATE bank_match_rules SET priority = 100"}},
      {"BankMatchRuleRow: an unreadable confidence gives 0.95 as text",
       {"UPDATE bank_match_rules SET confidence_override = X'30'"},
       "/api/v1/bank/match-rules/",
       "/items/0/confidence_override",
       R"("0.95")",
       {"UPDATE bank_match_rules SET confidence_override = '0.95'"}},
      {"ObRubriekMappingItem: an account id that is no text ends the request",
       {"INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id) VALUES ('acme', '9z', X'41')"},
       "/api/v1/vat/ob-mapping",
       "",
       "",
       {"DELETE FROM ob_rubriek_mapping WHERE rubriek = '9z'"}},
      {"VatReturnRow: a snapshot followed by more text gives null", {}, "/api/v1/vat/return-status?fiscal_year=2024",
       "/filed/0/rubrieken", "null", {}},
      {"BookingTemplateRow: lines followed by more text give null", {}, "/api/v1/templates/", "/items/0/lines",
       "null", {}},
      {"BookingTemplateRow: an unreadable is_recurring ends the request",
       {"UPDATE booking_templates SET is_recurring = 'ja'"},
       "/api/v1/templates/",
       "",
       "",
       {"UPDATE booking_templates SET is_recurring = 0"}},
      {"ApprovalRuleRow: an unreadable trigger gives the empty object", {}, "/api/v1/approvals/rules",
       "/items/0/trigger", "{}", {}},
      {"MarginGood: a purchase price that is no number counts as 0 and stays shown",
       {},
       "/api/v1/margin/goods",
       "/0",
       R"({"id":"mg1","company_id":"acme","description":"Kast","purchase_date":"2024-03-01",
           "purchase_price":"gratis","purchase_relation_id":null,"purchase_transaction_id":null,
           "sale_date":"2024-03-15","sale_price":"50.00","sale_relation_id":null,"sale_transaction_id":null,
           "status":"sold","category":"general","created_at":"2024-03-01 00:00:00","margin":"50.00",
           "vat_on_margin":"8.68"})",
       {}},
      {"CurrencyRow: decimals beyond 32 bits end the request",
       {"INSERT INTO currencies (code, name, decimals) VALUES ('AAA', 'Test', 3000000000)"},
       "/api/v1/currency/currencies",
       "",
       "",
       {"DELETE FROM currencies WHERE code = 'AAA'"}},
  };
  // An empty expected text and the text null are two different cases here. Empty asks for status
  // 500 with error_key error.storage, and the pointer is then not used; null asks for status 200
  // with the key present and its value null, so a key that is left out fails. In the 500 case the
  // checks do not end the helper, so undo still runs and the next row starts from a repaired
  // record. In the 200 case a wrong status or an absent pointer returns at once, before undo, and
  // the remaining rows are not tried.
  expect_fallback_rows(world, rows);
}

}  // namespace
}  // namespace morvinta::records_test
