// Stored JSON texts, query records, reply forms and the small records beside
// them, through the real server where a route reads or writes them and
// directly where none does.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "modules/bank/statement.hpp"
#include "modules/integrations/providers/config_fit.hpp"
#include "modules/mailbox/filters.hpp"
#include "modules/reports/custom_columns.hpp"
#include "modules/reports/liquidity.hpp"
#include "records/body_outcomes.hpp"
#include "records/reply_forms_fixture.hpp"
#include "support/captured_log.hpp"

namespace morvinta::reply_forms_test {
namespace {

using harness::body_of;


// ---------------------------------------------------------------------------
// Stored texts: written compact in declaration order by the route that saves
// them, read back by the route that shows them.

TEST(StoredTexts, WrittenCompactInDeclarationOrderAndReadBack) {
  // The world is a fresh server with company acme. The approval row reads the first listed rule
  // and the draft row needs draft d1, so a rule or draft set up beforehand would change what the
  // rows see.
  StoredTextsWorld w;
  w.add_draft("d1", "NULL");
  // One round trip: body is posted to path, stored_sql fetches the raw column text, and read_path
  // with read_pointer finds the same value in the answer of the showing route. One expected text,
  // stored, serves for both comparisons.
  struct Row {
    std::string name;
    std::string path;  // POST
    Json body;
    std::string stored_sql;
    std::string stored;
    std::string read_path;
    std::string read_pointer;  // where the read route shows the value
  };
  // The keys come in another order than the stored form, one line has no amount, one has a null
  // relation and one has an undeclared key holding an array. A route that kept the posted text as
  // it came would fail here: the expected text reorders the keys, writes the absent values as null
  // and drops the undeclared key.
  const Json template_lines = Json::array(
      {Json{{"debit_credit", "Debit"}, {"account_id", "4300"}, {"description", "Huur"}, {"amount", "1250.00"}},
       Json{{"account_id", "1000"}, {"description", "Bank \"zakelijk\""}, {"debit_credit", "Credit"},
            {"relation_id", nullptr}, {"unknown", {1, 2}}},
       // A template's lines balance, as a booking of them must.
       Json{{"account_id", "1000"}, {"description", "Kas"}, {"amount", "1250.00"}, {"debit_credit", "Credit"}}});
  // Here issues comes first in the body but last in the stored text. The credit 1.25E1 is 12.5, so
  // it is stored with one decimal and not as 12.50, while the debit 12.50 of the other line keeps
  // its two. The null matched_transaction_id is left out just like an absent one, unlike the
  // template lines, where absence is written as null.
  const Json suggestion = {
      {"issues", Json::array()},
      {"date", "2025-03-14"},
      {"description", "Betaling"},
      {"lines", Json::array({Json{{"account_id", "1000"}, {"debit", "12.50"}, {"credit", "0"}, {"description", "a"}},
                             Json{{"account_id", "8000"},
                                  {"debit", "0"},
                                  {"credit", "1.25E1"},
                                  {"description", "b"},
                                  {"relation_id", "R1"},
                                  {"matched_transaction_id", nullptr}}})}};
  // The three rows cover three ways of writing a record: nulls written out, a tagged record with
  // its type moved to the front, and absent keys left out. The approval row looks at /items/0,
  // which holds because it creates the one rule of this test.
  const std::vector<Row> rows = {
      {"template lines: absent amount and relation as null",
       "/api/v1/templates",
       {{"id", "tpl1"}, {"company_id", "acme"}, {"name", "Huur"}, {"journal_id", "MEM"}, {"lines", template_lines}},
       "SELECT lines FROM booking_templates WHERE id = 'tpl1'",
       R"([{"account_id":"4300","description":"Huur","amount":"1250.00","debit_credit":"Debit","relation_id":null},)"
       R"({"account_id":"1000","description":"Bank \"zakelijk\"","amount":null,"debit_credit":"Credit","relation_id":null},)"
       R"({"account_id":"1000","description":"Kas","amount":"1250.00","debit_credit":"Credit","relation_id":null}])",
       "/api/v1/templates/get?company_id=acme&id=tpl1",
       "/lines"},
      {"rule trigger: type first, the amount a string with its scale",
       "/api/v1/approvals/rules/create",
       {{"company_id", "acme"},
        {"name", "Groot"},
        {"trigger", {{"side", "debit"}, {"amount", "100.50"}, {"type", "amount_over"}}},
        {"approver_group_id", w.admin_group()},
        {"mode", "soft"}},
       "SELECT trigger_json FROM approval_rules WHERE name = 'Groot'",
       R"({"type":"amount_over","amount":"100.50","side":"debit"})",
       "/api/v1/approvals/rules?company_id=acme",
       "/items/0/trigger"},
      {"suggested booking: absent relation left out, exponent read as its value",
       "/api/v1/integrations/drafts/update?company_id=acme&id=d1",
       {{"suggestion", suggestion}},
       "SELECT suggested_lines_json FROM integration_events WHERE id = 'd1'",
       R"({"date":"2025-03-14","description":"Betaling","lines":[)"
       R"({"account_id":"1000","debit":"12.50","credit":"0","description":"a"},)"
       R"({"account_id":"8000","debit":"0","credit":"12.5","description":"b","relation_id":"R1"}],"issues":[]})",
       "/api/v1/integrations/drafts/get?company_id=acme&id=d1",
       "/suggestion"},
  };
  // The raw column is checked before the read route, so a failure shows on which side it lies: in
  // the saving, or in reading and writing out again. The ASSERT checks leave the whole test, so
  // rows after a refused save do not run.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto written = w.admin_post(row.path, row.body);
    ASSERT_LT(written.status, 300) << written.body;
    const std::string stored = w.text(row.stored_sql);
    EXPECT_EQ(stored, row.stored);
    const auto read = w.admin_get(row.read_path);
    ASSERT_EQ(read.status, 200) << read.body;
    // dump() without an indent gives compact JSON, and so the parsed answer can be held against
    // the column text as a plain string. The comparison covers key order too, which requires Json
    // to keep keys in the order they were read. A pointer that leads nowhere throws instead of
    // giving null.
    EXPECT_EQ(body_of(read).at(Json::json_pointer(row.read_pointer)).dump(), row.stored);
  }
}

TEST(StoredTexts, AnUnreadableTextGivesItsSiteOutcome) {
  // One world serves every row below. The damage is done by UPDATE statements on tpl1, d1 and the
  // one approval rule, so these must exist before the loop; an UPDATE that finds no row succeeds
  // without damaging anything.
  StoredTextsWorld w;
  harness::CapturedLog log;
  ASSERT_EQ(w.admin_post("/api/v1/templates", {{"id", "tpl1"},
                                               {"company_id", "acme"},
                                               {"name", "Huur"},
                                               {"journal_id", "MEM"},
                                               {"lines", Json::array({Json{{"account_id", "4300"},
                                                                           {"description", "Huur"},
                                                                           {"amount", "10.00"},
                                                                           {"debit_credit", "Debit"}},
                                                                      Json{{"account_id", "1000"},
                                                                           {"description", "Huur"},
                                                                           {"amount", "10.00"},
                                                                           {"debit_credit", "Credit"}}})}})
                .status,
            200);
  // An empty reply, logged or read_path switches that check off for the row. damage is run as SQL
  // directly on the database, since the saving routes would turn such values away or write them in
  // their proper form.
  struct Row {
    std::string name;
    std::string damage;  // SQL
    std::string method, path;
    Json body;
    int status;
    std::string reply;        // part of the answer
    std::string logged;       // the site's own text, in the log
    std::string read_path;    // a route that shows the stored value ...
    std::string read_pointer;  // ... as null
  };
  // The draft id is appended to this prefix, as in confirm + "d1".
  const std::string confirm = "/api/v1/integrations/drafts/confirm?company_id=acme&id=";
  // Template lines that do not fit the record give 500 with a general code, and the cause goes to
  // the log; lines that fit but hold a bad side or amount give 400 with the cause in the answer.
  // Column 40 in the debit_credit row is the closing brace of the line object, the point where the
  // key is known to be missing. As an array a line needs all five elements: four and six are
  // refused, while five with a null relation get as far as the check of the side.
  const std::vector<Row> rows = {
      {"template lines that are not JSON: booking fails, detail shows null",
       "UPDATE booking_templates SET lines = 'not json' WHERE id = 'tpl1'", "POST", "/api/v1/templates/run-one",
       Json{{"company_id", "acme"}, {"id", "tpl1"}}, 500, "error.storage", "template lines invalid: ",
       "/api/v1/templates/get?company_id=acme&id=tpl1", "/lines"},
      {"template line without debit_credit",
       R"(UPDATE booking_templates SET lines = '[{"account_id":"4300","description":"x"}]' WHERE id = 'tpl1')",
       "POST", "/api/v1/templates/run-one", Json{{"company_id", "acme"}, {"id", "tpl1"}}, 500, "error.storage",
       "template lines invalid: missing field `debit_credit` at line 1 column 40", "", ""},
      {"template line with a number as amount",
       R"(UPDATE booking_templates SET lines = '[{"account_id":"4300","description":"x","amount":5,"debit_credit":"Debit"}]' WHERE id = 'tpl1')",
       "POST", "/api/v1/templates/run-one", Json{{"company_id", "acme"}, {"id", "tpl1"}}, 500, "error.storage",
       "template lines invalid: invalid type: integer `5`, expected a string", "", ""},
      {"template line as an array of four",
       R"(UPDATE booking_templates SET lines = '[["4300","x","5","Debit"]]' WHERE id = 'tpl1')", "POST",
       "/api/v1/templates/run-one", Json{{"company_id", "acme"}, {"id", "tpl1"}}, 500, "error.storage",
       "template lines invalid: invalid length 4, expected struct TemplateLine with 5 elements", "", ""},
      {"template line as an array of six",
       R"(UPDATE booking_templates SET lines = '[["4300","x","5","Debit",null,1]]' WHERE id = 'tpl1')", "POST",
       "/api/v1/templates/run-one", Json{{"company_id", "acme"}, {"id", "tpl1"}}, 500, "error.storage",
       "template lines invalid: ", "", ""},
      {"template line on the side debit",
       R"(UPDATE booking_templates SET lines = '[["4300","x","5","debit",null]]' WHERE id = 'tpl1')", "POST",
       "/api/v1/templates/run-one", Json{{"company_id", "acme"}, {"id", "tpl1"}}, 400,
       "invalid debit_credit 'debit' in template tpl1", "", "", ""},
      {"template line whose amount is no decimal",
       R"(UPDATE booking_templates SET lines = '[{"account_id":"4300","description":"x","amount":"tien","debit_credit":"Debit"}]' WHERE id = 'tpl1')",
       "POST", "/api/v1/templates/run-one", Json{{"company_id", "acme"}, {"id", "tpl1"}}, 400,
       "invalid amount in template tpl1: ", "", "", ""},
      {"suggestion NULL", "UPDATE integration_events SET suggested_lines_json = NULL WHERE id = 'd1'", "POST",
       confirm + "d1", Json::object(), 400, "error.integrations.config", "config invalid: no valid booking suggestion",
       "", ""},
      {"suggestion without issues",
       R"(UPDATE integration_events SET suggested_lines_json = '{"date":"2025-03-14","description":"x","lines":[]}' WHERE id = 'd1')",
       "POST", confirm + "d1", Json::object(), 400, "error.integrations.config",
       "config invalid: no valid booking suggestion", "", ""},
      {"suggestion whose debit is a number",
       R"(UPDATE integration_events SET suggested_lines_json = '{"date":"2025-03-14","description":"x","lines":[{"account_id":"1000","debit":5,"credit":"0","description":"a"}],"issues":[]}' WHERE id = 'd1')",
       "POST", confirm + "d1", Json::object(), 400, "error.integrations.config",
       "config invalid: no valid booking suggestion", "", ""},
      {"suggestion as an array of three",
       R"(UPDATE integration_events SET suggested_lines_json = '["2025-03-14","x",[]]' WHERE id = 'd1')", "POST",
       confirm + "d1", Json::object(), 400, "error.integrations.config", "config invalid: no valid booking suggestion",
       "", ""},
      {"suggestion with issues",
       R"(UPDATE integration_events SET suggested_lines_json = '["2025-03-14","x",[],["a.b","c.d"]]' WHERE id = 'd1')",
       "POST", confirm + "d1", Json::object(), 400, "error.integrations.config",
       "config invalid: suggestion has unresolved issues: a.b, c.d", "", ""},
      {"suggestion with a day-first date",
       R"(UPDATE integration_events SET suggested_lines_json = '{"date":"14-03-2025","description":"x","lines":[],"issues":[],"extra":{"a":1}}' WHERE id = 'd1')",
       "POST", confirm + "d1", Json::object(), 400, "error.integrations.config", "config invalid: invalid date 14-03-2025",
       "", ""},
      {"trigger that is not JSON: listed as null", "UPDATE approval_rules SET trigger_json = 'nope'", "GET",
       "/api/v1/approvals/rules?company_id=acme", Json(), 200, "", "", "/api/v1/approvals/rules?company_id=acme",
       "/items/0/trigger"},
  };
  // The confirm rows share this draft. Suggestions without issues, or with a number as debit, are
  // not readable suggestions at all. The array of four elements is readable, so its issues are
  // reached and joined as "a.b, c.d". The day-first date is reached only because its issues list
  // is empty and its undeclared key extra is skipped.
  w.add_draft("d1", "NULL");
  // The last row damages the trigger of this rule. Its UPDATE has no WHERE and touches every rule,
  // so the closing check of trigger_json relies on there being just this one.
  ASSERT_EQ(w.admin_post("/api/v1/approvals/rules/create",
                         {{"company_id", "acme"},
                          {"name", "Alles"},
                          {"trigger", {{"type", "journal"}, {"journal_id", "MEM"}}},
                          {"approver_group_id", w.admin_group()},
                          {"mode", "hard"}})
                .status,
            200);
  // Rows are not independent: each damage overwrites the same column and nothing is restored in
  // between. The order therefore decides what the checks after the loop find. The last template
  // damage is an object form, so the stored text must start with "[{", where the array rows would
  // have left "[[".
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    w.exec(row.damage);
    const auto r = w.admin_send(row.method, row.path, row.body);
    EXPECT_EQ(r.status, row.status) << r.body;
    // For the storage errors only the general code is expected in the answer. The cause, with
    // field name and position, is looked for in the log instead.
    if (!row.reply.empty()) {
      EXPECT_NE(r.body.find(row.reply), std::string::npos) << r.body;
    }
    if (!row.logged.empty()) {
      EXPECT_NE(log.text().find(row.logged), std::string::npos) << r.body << log.text();
    }
    // The pointer must exist, since at() throws on an absent key. The showing route thus has to
    // give the key with null for a text it cannot read; leaving the key out or failing the request
    // would both break this.
    if (!row.read_path.empty()) {
      EXPECT_TRUE(body_of(w.admin_get(row.read_path)).at(Json::json_pointer(row.read_pointer)).is_null());
    }
  }
  // Nothing was repaired, and no draft left review.
  EXPECT_EQ(w.text("SELECT lines FROM booking_templates WHERE id = 'tpl1'").substr(0, 2), "[{");
  // A confirmation that is refused must leave the draft where it was, so that it can still be
  // corrected and confirmed later. All the confirm rows ran against this one draft.
  EXPECT_EQ(w.text("SELECT match_status FROM integration_events WHERE id = 'd1'"), "pending_review");
  // Listing the rules showed the trigger as null, but reading must not write that null back over
  // the stored text.
  EXPECT_EQ(w.text("SELECT trigger_json FROM approval_rules"), "nope");
}

TEST(StoredTexts, AnUnreadableTriggerKeepsItsRuleAsAJournalTriggerThatMatchesNothing) {
  StoredTextsWorld w;
  // Three ways to be unreadable: no type at all, a type whose capital J names no variant, and an
  // amount that is a number where a string is required. The last one has the right type and side,
  // so it shows that one bad field spoils the whole trigger.
  for (const std::string& stored : {std::string("{}"), std::string(R"({"type":"Journal","journal_id":"MEM"})"),
                                    std::string(R"({"type":"amount_over","amount":1,"side":"debit"})")}) {
    SCOPED_TRACE(stored);
    // Each pass starts without rules, so that the count of 1 at its end speaks of this pass alone.
    // On the first pass there is nothing to delete.
    w.exec("DELETE FROM approval_rules");
    // The rule is first saved with a readable trigger, since the route refuses an unreadable one
    // with 422. That trigger, debit over 1, would match the booking of 50.00 below; a count of 0
    // therefore comes from the damaged text and not from a rule that would not have matched
    // anyway.
    ASSERT_EQ(w.admin_post("/api/v1/approvals/rules/create",
                           {{"company_id", "acme"},
                            {"name", "Hard"},
                            {"trigger", {{"type", "amount_over"}, {"amount", "1"}, {"side", "debit"}}},
                            {"approver_group_id", w.admin_group()},
                            {"mode", "hard"}})
                  .status,
              200);
    // The damage goes past the route, straight into the column. The table holds one rule at this
    // point, so no WHERE is needed.
    w.exec("UPDATE approval_rules SET trigger_json = " + sql_text(stored));
    const auto r = w.admin_post("/api/v1/journals/book?force=true", booking_body("50.00"));
    ASSERT_EQ(r.status, 200) << r.body;
    // The rule is of mode hard, so a match would give count 1 and hard_locked true. An unreadable
    // trigger must neither stop the booking nor lock it.
    EXPECT_EQ(body_of(r)["approval"].dump(), R"({"count":0,"hard_locked":false})");
    // The rule stays in the list although its trigger matches nothing, so a user can still find it
    // and save it anew.
    EXPECT_EQ(body_of(w.admin_get("/api/v1/approvals/rules?company_id=acme"))["items"].size(), 1u);
  }
}

// ---------------------------------------------------------------------------
// Query records: a refused query is 400 with the plain text of its first
// problem, pairs read left to right, required fields in declaration order.

TEST(QueryStrings, BadIntegersRepeatedKeysAndTheFirstMissingKey) {
  ReplyFormsWorld w;
  // record only labels the trace. message is what follows the fixed opening of a refused query.
  struct Row {
    std::string record;
    std::string method, path;
    std::string message;
  };
  // Key names are decoded before they are compared and case counts: Company_ID is an undeclared
  // key and is skipped, while company%5Fid is company_id for the second time. With
  // year=abc&year=2024 the bad digit is met first, so the repeated key is not reported. A bare +
  // in +2024 decodes to a space, hence the invalid digit.
  const std::vector<Row> rows = {
      {"ReturnStatusQuery", "GET", "/api/v1/vat/return-status?company_id=acme", "missing field `fiscal_year`"},
      {"ReturnStatusQuery", "GET", "/api/v1/vat/return-status?company_id=acme&fiscal_year=abc",
       "invalid digit found in string"},
      {"ReturnStatusQuery", "GET", "/api/v1/vat/return-status?company_id=acme&Company_ID=x&company%5Fid=acme",
       "duplicate field `company_id`"},
      {"a flag", "GET", "/api/v1/account-rules/export?company_id=acme&include_global=yes",
       "provided string was not `true` or `false`"},
      {"FiledPeriodQuery", "DELETE", "/api/v1/vat/return-status?company_id=acme&period_type=Q",
       "missing field `fiscal_year`"},
      {"ObWorksheetQuery", "GET", "/api/v1/vat/ob-worksheet?company_id=acme&fiscal_year=2025&to_period=3",
       "missing field `from_period`"},
      {"IcpQuery", "GET", "/api/v1/vat/icp?company_id=acme&year=2025&quarter=256",
       "number too large to fit in target type"},
      {"IcpQuery", "GET", "/api/v1/vat/icp?company_id=acme&year=2025&quarter=-1", "invalid digit found in string"},
      {"IcpQuery", "GET", "/api/v1/vat/icp?company_id=acme&year=2025", "missing field `quarter`"},
      {"EffectiveRateQuery", "GET", "/api/v1/vat/rates/effective?company_id=acme&vat_code_id=H",
       "missing field `date`"},
      {"NumericIdQuery", "DELETE", "/api/v1/vat/rates/delete?company_id=acme&id=1.5", "invalid digit found in string"},
      {"LegalFormQuery", "GET", "/api/v1/annual-report/text-defaults", "missing field `legal_form`"},
      {"DeleteByIdQuery", "DELETE", "/api/v1/annual-report/stakeholders/delete?company_id=acme",
       "missing field `id`"},
      {"CompanyYearQuery", "POST", "/api/v1/annual-report/fixed-assets/post-depreciation?company_id=acme&year=abc&year=2024",
       "invalid digit found in string"},
      {"YearCompanyQuery", "POST", "/api/v1/annual-report/fixed-assets/calculate-depreciation?company_id=acme",
       "missing field `year`"},
      {"CompanyIdQuery", "GET", "/api/v1/margin/goods/get?company_id=acme", "missing field `id`"},
      {"ReportPeriodQuery", "GET", "/api/v1/reports/trial-balance?company_id=acme&fiscal_year=",
       "cannot parse integer from empty string"},
      {"ReportPeriodQuery", "GET", "/api/v1/reports/trial-balance?company_id=acme&fiscal_year=2024.0",
       "invalid digit found in string"},
      {"ReportPeriodQuery", "GET", "/api/v1/reports/trial-balance?company_id=acme&fiscal_year=+2024",
       "invalid digit found in string"},
      {"ReportPeriodQuery", "GET", "/api/v1/reports/trial-balance?company_id=acme&fiscal_year=2147483648",
       "number too large to fit in target type"},
      {"ReportPeriodQuery", "GET", "/api/v1/reports/trial-balance?company_id=acme&fiscal_year=-2147483649",
       "number too small to fit in target type"},
      {"ReportPeriodQuery", "GET", "/api/v1/reports/trial-balance?company_id=acme&company_id=acme",
       "duplicate field `company_id`"},
      {"LiquidityForecastQuery", "GET", "/api/v1/reports/liquidity-forecast?company_id=acme&weeks=-1",
       "invalid digit found in string"},
      {"DocumentListQuery", "GET", "/api/v1/documents?company_id=acme&transaction_id=x",
       "invalid digit found in string"},
      {"TimeEntryListQuery", "GET", "/api/v1/time-entries?company_id=acme&limit=", "cannot parse integer from empty string"},
      {"ClientTransactionsQuery", "GET", "/api/v1/client/transactions?company_id=acme&per_page=-1",
       "invalid digit found in string"},
  };
  // The ranges follow the kind of each field. A quarter of 256 is one past the unsigned 8-bit
  // maximum of 255, and -1 fails on its sign as an invalid digit. A fiscal year is a signed 32-bit
  // number: 2147483648 is one too large and -2147483649 one too small, each with its own message.
  // An empty value has a message of its own as well.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.record + " " + row.path);
    const auto r = w.admin_send(row.method, row.path);
    EXPECT_EQ(r.status, 400);
    // The whole body is compared, not a part of it, so nothing may follow the message and a second
    // problem in the same query may not be added.
    EXPECT_EQ(r.body, body_outcomes::kQueryUnfit + row.message);
  }
  // Accepted: an encoded plus sign, leading zeros, a 64-bit id past 32 bits,
  // a negative where the kind is signed, a repeated undeclared key.
  for (const std::string path : {"/api/v1/reports/trial-balance?company_id=acme&fiscal_year=%2B002025&foo=1&foo=2",
                                  "/api/v1/documents?company_id=acme&transaction_id=2147483648",
                                  "/api/v1/reports/liquidity-forecast?company_id=acme&payment_days=-1"}) {
    // %2B002025 decodes to +002025 and is taken as 2025, where the bare + of the refused row
    // became a space. The transaction id 2147483648 does not fit a signed 32-bit number but must
    // be accepted, even though no such transaction exists.
    SCOPED_TRACE(path);
    EXPECT_EQ(w.admin_get(path).status, 200);
  }
}

// ---------------------------------------------------------------------------
// Provider configuration records: a configuration that fits no record is
// used in its empty form, and the log says which record of which
// integration, without the values.

TEST(ProviderConfiguration, RecordsThatDoNotFitAreNamed) {
  // unfitting lists the names of the records that config does not fit, in the order in which they
  // are reported. An empty list means that it fits each record of the provider, or that the
  // provider has none.
  struct Row {
    std::string name;
    std::string kind;
    Json config;
    std::vector<std::string_view> unfitting;
  };
  // One configuration is read by several records of a provider, and each judges it alone: a number
  // as bank_account_id spoils only the settlement record. An absent key is fine, but null for a
  // variant is not. Arrays are read by position: "separate" as third element suits the booking
  // record and not the settlement one, while "1100" and "1101" alone do the reverse. For tink
  // there are no records, so even a bare string fits.
  const std::vector<Row> rows = {
      {"stored default", "mollie", Json::object(), {}},
      {"upper-case twin ignored", "shopify", Json{{"shop_domain", "a.myshopify.com"}, {"SHOP_DOMAIN", 5}}, {}},
      {"fee pattern Separate", "mollie", Json{{"fee_pattern", "Separate"}, {"bank_mollie_account_id", "1101"}},
       {"MollieBookingConfig"}},
      {"fee pattern as one-key object", "mollie", Json{{"fee_pattern", {{"separate", nullptr}}}}, {}},
      {"fee pattern null is no variant", "mollie", Json{{"fee_pattern", nullptr}}, {"MollieBookingConfig"}},
      {"auto-confirm null is no variant", "stripe", Json{{"auto_confirm_mode", nullptr}}, {"StripeBookingConfig"}},
      {"two texts for Mollie: settlement yes, booking no", "mollie", Json::array({"1100", "1101"}),
       {"MollieBookingConfig"}},
      {"fee pattern object with two members", "mollie",
       Json{{"fee_pattern", {{"separate", nullptr}, {"in_booking", nullptr}}}}, {"MollieBookingConfig"}},
      {"settlement bank account as a number", "mollie", Json{{"bank_account_id", 1100}}, {"MollieSettlementConfig"}},
      {"settlement bank account empty text", "mollie", Json{{"bank_account_id", ""}}, {}},
      {"two texts: payout yes, booking no", "stripe", Json::array({"1100", "1101"}), {"StripeBookingConfig"}},
      {"four elements with a fee pattern third", "mollie", Json::array({"1101", "4400", "separate", "8000"}),
       {"MollieSettlementConfig"}},
      {"webshop auto-confirm unknown", "shopify", Json{{"auto_confirm_mode", "sometimes"}}, {"WebshopBookingConfig"}},
      {"top-level string", "woocommerce", Json("x"), {"WooConfig", "WebshopBookingConfig"}},
      {"payroll account as a number", "nmbrs", Json{{"bruto_loon_account_id", 4001}}, {"PayrollBookingConfig"}},
      {"loket administration as a number", "loket", Json{{"salary_administration_id", 7}}, {"LoketConfig"}},
      {"employes company as a boolean", "employes", Json{{"company_id", true}}, {"EmployesConfig"}},
      {"pipedrive domain as an array", "pipedrive", Json{{"company_domain", Json::array()}}, {"PipedriveConfig"}},
      {"a provider without records", "tink", Json("x"), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The vectors are compared with their order, so the row with the top-level string also fixes
    // that WooConfig is named before WebshopBookingConfig.
    EXPECT_EQ(integrations::unfitting_config_records(row.kind, row.config), row.unfitting);
  }

  // The capture must stand before the call, or the warning would be written before anything
  // listens.
  harness::CapturedLog log;
  // The integration is built by hand and not saved. The id, provider and name set here are the
  // three things the warning uses to say which integration it is about.
  integrations::Integration integration;
  integration.id = "int_1";
  integration.provider = "mollie";
  integration.name = "Webshop";
  // Separate with a capital is what does not fit. The account value carries the word geheim as a
  // marker, so that any leak of configuration values into the log can be found by searching for
  // it.
  integration.config = Json{{"fee_pattern", "Separate"}, {"bank_mollie_account_id", "geheim-1101"}};
  integrations::warn_on_unfitting_config(integration);
  const std::string text = log.text();
  EXPECT_NE(text.find("WARN"), std::string::npos) << text;
  EXPECT_NE(text.find("integration int_1 (mollie, Webshop): its configuration does not fit MollieBookingConfig"),
            std::string::npos)
      << text;
  // The settlement record fits this configuration, so naming it would send the reader of the log
  // to the wrong place.
  EXPECT_EQ(text.find("MollieSettlementConfig"), std::string::npos) << text;
  EXPECT_EQ(text.find("geheim"), std::string::npos) << text;
  // Not even the value that caused the warning may be logged. The record name has to be enough to
  // find it.
  EXPECT_EQ(text.find("Separate"), std::string::npos) << text;
}

TEST(ProviderConfiguration, SavingOrUsingAConfigurationThatDoesNotFitIsLogged) {
  // This test goes through the routes to show when the warning is given: once on saving and again
  // on each use tried here.
  ReplyFormsWorld w;
  harness::CapturedLog log;
  const auto created = w.admin_post("/api/v1/integrations?company_id=acme",
                                    Json{{"provider", "mollie"},
                                         {"name", "Kassa"},
                                         {"sandbox", true},
                                         {"credentials", {{"api_key", "test_abc"}}},
                                         {"config", {{"fee_pattern", "Separate"}}}});
  // A configuration that does not fit is still saved and answered with 200. The log is the only
  // place where this test expects the misfit to show.
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = body_of(created).value("id", "");
  (void)w.admin_post("/api/v1/integrations/match-payouts?company_id=acme&id=" + id, Json::object());
  // The answer to match-payouts is ignored on purpose: whether matching works out does not matter
  // here, only that the configuration was read on the way and warned about again.
  const std::string warning = "integration " + id + " (mollie, Kassa): its configuration does not fit MollieBookingConfig";
  const std::string text = log.text();
  // The first hit belongs to the saving. Searching on from first + 1 then needs a second, separate
  // line, which the use of the integration must have written; finding the same line twice is ruled
  // out.
  const auto first = text.find(warning);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find(warning, first + 1), std::string::npos) << text;
  // A configuration that fits says nothing.
  ASSERT_EQ(w.admin_post("/api/v1/integrations/update?company_id=acme&id=" + id,
                         Json{{"config", {{"fee_pattern", "separate"}}}})
                .status,
            200);
  // text is the log as it was before the update, and the captured log only grows. Searching from
  // text.size() therefore looks at the new part alone and passes over the two older warnings.
  EXPECT_EQ(log.text().find(warning, text.size()), std::string::npos) << log.text();
}

TEST(ProviderConfiguration, ProviderListInByteOrderWithLabelKeys) {
  ReplyFormsWorld w;
  const auto r = w.admin_get("/api/v1/integrations/providers");
  ASSERT_EQ(r.status, 200) << r.body;
  // The expected body is put together as text, because the comparison at the end is byte for byte:
  // order of providers, order of keys and the absence of spaces all count.
  std::string expected = R"({"providers":[)";
  bool first = true;
  for (const char* kind : {"employes", "hubspot", "loket", "mollie", "nmbrs", "pipedrive", "shopify", "stripe",
                           "tink", "woocommerce", "yapily"}) {
    // The label key is the kind behind a fixed prefix: mollie gives
    // {"kind":"mollie","label_key":"integrations.provider.mollie"}. The comma is put in front of
    // each entry but the first, so none is left hanging before the closing bracket.
    expected += std::string(first ? "" : ",") + R"({"kind":")" + kind + R"(","label_key":"integrations.provider.)" +
                kind + R"("})";
    first = false;
  }
  EXPECT_EQ(r.body, expected + "]}");
}

// ---------------------------------------------------------------------------
// The liquid-funds effect of one run of a template, read loosely by key.

TEST(TemplateLines, LiquidEffectOfOneRun) {
  // lines is the raw column text, which may be empty or broken. effect is the expected sum as a
  // decimal text.
  struct Row {
    std::string lines;
    std::string effect;
  };
  // Debit, null or no side at all counts as plus; another text counts as minus, so lower-case
  // debit gives -100.00. Accounts 1000, 1010 and 1100 count as liquid, while 1200, 0100, 8000 and
  // 1 do not, nor does an account given as a number. That makes the row with amounts 1, 2, 4 and 8
  // come to 1 + 2 = 3. An amount that is no decimal text adds nothing, and text behind the array
  // makes the whole value unreadable, giving 0.
  const std::vector<Row> rows = {
      {"", "0"},
      {"null", "0"},
      {"{}", "0"},
      {"[1,2]", "0"},
      {R"([{"account_id":"1010","amount":"100.00","debit_credit":"Debit"},)"
       R"({"account_id":"8000","amount":"100.00","debit_credit":"Credit"}])",
       "100.00"},
      {R"([{"account_id":"1010","amount":"100.00","debit_credit":"Credit"}])", "-100.00"},
      {R"([{"account_id":"1010","amount":"100.00","debit_credit":"debit"}])", "-100.00"},
      {R"([{"account_id":"1010","amount":"100.00"}])", "100.00"},
      {R"([{"account_id":"1010","amount":"100.00","debit_credit":null}])", "100.00"},
      {R"([{"account_id":"1","amount":"100.00"},{"account_id":1010,"amount":"100.00"}])", "0"},
      {R"([{"account_id":"1010","amount":"tien"},{"account_id":"1010","amount":100}])", "0"},
      {R"([{"account_id":"1000","amount":"1"},{"account_id":"1100","amount":"2"},)"
       R"({"account_id":"1200","amount":"4"},{"account_id":"0100","amount":"8"}])",
       "3"},
      {R"([{"account_id":"1010","amount":"5"}] x)", "0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lines);
    // The function takes the text directly and must not throw on any of these inputs. A broken
    // template then weighs nothing in the sum instead of stopping the caller.
    const core::Decimal effect = reports::template_liquid_amount(row.lines);
    EXPECT_TRUE(effect == core::Decimal::parse(row.effect)) << effect.to_string();
  }
}


// ---------------------------------------------------------------------------
// Reply forms of the core records: keys in declaration order, absent optional
// values as null (or left out where the record says so), decimals as strings
// with their scale, pages as objects.

TEST(ReplyForms, CoreRecordsKeepKeyOrderNullsAndScale) {
  // The setup makes one of each record the table looks at: a booking with its reversal, a
  // relation, a VAT code and a report section with one account.
  ReplyFormsWorld w;
  const std::int64_t booked = w.book("10.00");
  ASSERT_NE(booked, 0);
  const auto reversed = w.admin_post("/api/v1/transactions/reverse", {{"company_id", "acme"}, {"id", booked}});
  ASSERT_EQ(reversed.status, 200) << reversed.body;
  // The reversal is the newest transaction of the company, so the highest id is its id. This holds
  // as long as nothing else is booked between the reversal and this query.
  const std::int64_t reversal = std::stoll(w.text("SELECT MAX(id) FROM transactions WHERE company_id = 'acme'"));
  // The optional fields are sent as explicit nulls, and the bank account without bank_id. The
  // reply must show both kinds of absence in the same way, as null.
  const auto relation = w.admin_post("/api/v1/relations?company_id=acme",
                                     {{"company_id", "acme"},
                                      {"id", "R1"},
                                      {"name", "Klant"},
                                      {"contact", nullptr},
                                      {"telephone", nullptr},
                                      {"fax", nullptr},
                                      {"email", nullptr},
                                      {"website", nullptr},
                                      {"commerce_nr", nullptr},
                                      {"tax_registration_country", "NL"},
                                      {"tax_ident", nullptr},
                                      {"street_address",
                                       {{"street", "Markt 1"}, {"city", "Delft"}, {"postal_code", "2611GS"}, {"country", "NL"}}},
                                      {"postal_address", nullptr},
                                      {"bank_accounts", Json::array({Json{{"account_nr", "NL91ABNA0417164300"}}})}});
  ASSERT_LT(relation.status, 300) << relation.body;
  // The VAT code goes in by SQL with NULL as its claim account, to have one filled and one empty
  // account in the same record. The rate is stored as text, so that 21.00 can come back with both
  // decimals.
  w.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) "
         "VALUES ('acme', 'H21', 'Hoog', '21.00', '1000', NULL)");
  // The section gets the fixed id 900, because the path and the expected section_id below name it.
  // The sub label is not inserted and has to show up as null.
  w.exec("INSERT INTO annual_report_sections (id, company_id, parent, label) VALUES (900, 'acme', 'pl_revenue', 'Omzet')");
  w.exec("INSERT INTO annual_report_section_accounts (section_id, company_id, account_id, sort_order) "
         "VALUES (900, 'acme', '8000', 2)");

  // The expected values are compact JSON, so strings carry their quotes: a decimal is written
  // "10.00" with quotes inside, while a number such as 3 has none. That is how a decimal sent as a
  // number would be caught.
  struct Row {
    std::string record;
    std::string path;
    std::string pointer;  // the record inside the answer
    std::string keys;     // its keys, in order (a prefix where the route adds its own)
    std::vector<std::pair<std::string, std::string>> values;  // pointer below the record, compact JSON
  };
  const std::string tx = "/api/v1/transactions/get?company_id=acme&id=";
  // The reversed booking appears twice: itself, and its reversal with the additional key
  // reverses_id pointing back to it. The two post opposite sides, so the debit of account 1000
  // stays 10.00; the reversal goes to the other side and does not reduce it. Company beta has no
  // transactions and shows that an empty page is still an object, with items as [] and total 0.
  const std::vector<Row> rows = {
      {"Transaction",
       tx + std::to_string(booked),
       "",
       "company_id,id,journal_id,description,period_number,fiscal_year,date,lines",
       {{"/id", std::to_string(booked)}, {"/date", R"("2025-03-14")"}, {"/period_number", "3"}}},
      {"TransactionLine",
       tx + std::to_string(booked),
       "/lines/0",
       "line_nr,account_id,doc_ref,effective_date,description,amount,debit_credit,relation_id,invoice_ref",
       {{"/amount", R"("10.00")"}, {"/relation_id", "null"}, {"/debit_credit", R"("Debit")"}}},
      {"Transaction of a reversal",
       tx + std::to_string(reversal),
       "",
       "company_id,id,journal_id,description,period_number,fiscal_year,date,lines,reverses_id",
       {{"/reverses_id", std::to_string(booked)}}},
      {"PaginatedResult of Transaction", "/api/v1/transactions?company_id=beta", "", "items,total,page,per_page",
       {{"/items", "[]"}, {"/total", "0"}}},
      {"PaginatedResult of LedgerAccount", "/api/v1/ledger?company_id=acme", "", "items,total,page,per_page", {}},
      {"LedgerAccount", "/api/v1/ledger/get?company_id=acme&id=1000", "",
       "company_id,id,description,account_type,category,rgs_code", {{"/account_type", R"("Balance")"}}},
      {"AccountBalance", "/api/v1/ledger/balance?company_id=acme&id=1000&fiscal_year=2025", "",
       "account_id,description,account_type,debit,credit,balance", {{"/debit", R"("10.00")"}}},
      {"Journal", "/api/v1/journals?company_id=acme", "/0", "company_id,id,description,journal_type", {}},
      {"FiscalPeriod", "/api/v1/periods?company_id=acme&year=2025", "/0",
       "company_id,fiscal_year,period_number,description,start_date,end_date,status",
       {{"/start_date", R"("2025-01-01")"}, {"/status", R"("Open")"}}},
      {"Relation", "/api/v1/relations/get?company_id=acme&id=R1", "",
       "company_id,id,name,contact,telephone,fax,email,website,commerce_nr,tax_registration_country,tax_ident,"
       "street_address,postal_address,bank_accounts",
       {{"/postal_address", "null"},
        {"/street_address", R"({"street":"Markt 1","city":"Delft","postal_code":"2611GS","country":"NL"})"},
        {"/bank_accounts", R"([{"account_nr":"NL91ABNA0417164300","bank_id":null}])"}}},
      {"PaginatedResult of Relation", "/api/v1/relations?company_id=acme", "", "items,total,page,per_page",
       {{"/total", "1"}}},
      {"VatCode", "/api/v1/vat/codes?company_id=acme", "/0",
       "company_id,id,description,rate,to_pay_account_id,to_claim_account_id",
       {{"/rate", R"("21.00")"}, {"/to_claim_account_id", "null"}}},
      {"SectionAccount", "/api/v1/annual-report/sections/accounts?company_id=acme&section_id=900", "/0",
       "section_id,company_id,account_id,sub_label,sort_order",
       {{"/section_id", "900"}, {"/sub_label", "null"}, {"/sort_order", "2"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.record);
    const auto r = w.admin_get(row.path);
    ASSERT_EQ(r.status, 200) << r.body;
    // Checked before the pointer is followed, because at() would throw and end the test without
    // printing the body.
    ASSERT_TRUE(body_of(r).contains(Json::json_pointer(row.pointer))) << r.body;
    const Json record = body_of(r).at(Json::json_pointer(row.pointer));
    // Only the first row.keys.size() characters are compared. Keys that a route adds behind the
    // record are let through; a key that is added, dropped or moved inside the expected part is
    // not.
    EXPECT_EQ(keys_of(record).substr(0, row.keys.size()), row.keys) << record.dump();
    for (const auto& [pointer, value] : row.values) {
      EXPECT_EQ(record.at(Json::json_pointer(pointer)).dump(), value) << pointer;
    }
  }
  // The booking without currency, rate or reversal has exactly its eight
  // keys before the route's own; its line has no base amount.
  const Json plain = body_of(w.admin_get(tx + std::to_string(booked)));
  // These are the optional keys that are left out instead of being written as null, so contains()
  // is checked and not is_null().
  EXPECT_FALSE(plain.contains("currency"));
  EXPECT_FALSE(plain.contains("reverses_id"));
  EXPECT_FALSE(plain["lines"][0].contains("base_amount"));
}

TEST(ReplyForms, ApprovalResultOfABooking) {
  ReplyFormsWorld w;
  const std::string group = w.admin_group();
  // The booking made before there are any rules gives the empty result. The approval key is
  // present all the same, with a count of 0.
  EXPECT_NE(w.admin_post("/api/v1/journals/book?force=true", booking_body("5.00"))
                .body.find(R"("approval":{"count":0,"hard_locked":false})"),
            std::string::npos);
  // Both rules match a booking of 5.00 in MEM: the first by its journal, the second because 5 is
  // more than 1. One is hard and the other soft, so the result must count both and still report
  // the lock that comes from the hard one alone.
  for (const auto& [name, trigger, mode] :
       {std::tuple{"Memoriaal", Json{{"type", "journal"}, {"journal_id", "MEM"}}, "hard"},
        std::tuple{"Groot", Json{{"type", "amount_over"}, {"amount", "1"}, {"side", "debit"}}, "soft"}}) {
    const auto created = w.admin_post("/api/v1/approvals/rules/create", {{"company_id", "acme"},
                                                                         {"name", name},
                                                                         {"trigger", trigger},
                                                                         {"approver_group_id", group},
                                                                         {"mode", mode}});
    ASSERT_EQ(created.status, 200) << created.body;
  }
  const auto r = w.admin_post("/api/v1/journals/book?force=true", booking_body("5.00"));
  ASSERT_EQ(r.status, 200) << r.body;
  // count is the number of rules that matched, and hard_locked is true as soon as one of them is
  // hard.
  EXPECT_EQ(body_of(r)["approval"].dump(), R"({"count":2,"hard_locked":true})");

  // The update answers with the same record.
  Json change = booking_body("6.00");
  // The update needs the id of the booking just made. With 6.00 both rules match again, so the
  // same result is expected; an amount of 1 or less would lose the soft rule and change the count.
  change["id"] = body_of(r)["id"];
  const auto updated = w.admin_send("PUT", "/api/v1/transactions/update?force=true", change);
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(body_of(updated)["approval"].dump(), R"({"count":2,"hard_locked":true})");
}

// The parsed statement is only written: every field in declaration order,
// the last two entry keys left out when absent, the confidence as the
// double of its 32-bit value.
TEST(ReplyForms, BankStatementModel) {
  // The model is filled by hand and handed straight to to_json. It gets two statements: one with
  // three entries that differ in their optional fields, and one that is empty.
  bank::BankStatementFile file;
  file.source_format = bank::SourceFormat::Csv;
  bank::BankStatement statement;
  statement.account_iban = "NL91ABNA0417164300";
  statement.opening_balance = core::Decimal::parse("1234.50");
  statement.closing_balance = core::Decimal::parse("-5.00");
  bank::BankEntry entry;
  // The parser gives back a value that may be empty. It is dereferenced without a check because
  // the literal is a valid date.
  entry.date = *core::Date::try_parse_strict("2025-03-14");
  entry.amount = core::Decimal::parse("1234.50");
  entry.credit_debit = bank::CreditDebit::Debit;
  entry.description = "Huur";
  // 0.8 has no exact 32-bit form; the nearest value widened to a double is written
  // 0.800000011920929. Rounding it back to 0.8 on the way out would change the text that is
  // expected below.
  entry.match_confidence = 0.8f;
  // push_back stores a copy, so the same entry can be changed and added again. The first copy has
  // no invoice reference, the second has F-1, and the third has F-1 as well but no usable
  // confidence.
  statement.entries.push_back(entry);
  entry.matched_invoice_ref = "F-1";
  statement.entries.push_back(entry);
  // JSON has no form for a value that is not a number. The third entry shows what is written in
  // its place.
  entry.match_confidence = std::numeric_limits<float>::quiet_NaN();
  statement.entries.push_back(entry);
  file.statements.push_back(statement);
  // Only the IBAN is set, so this statement checks that a list without entries is written as []
  // and not as null.
  bank::BankStatement empty;
  empty.account_iban = "NL02RABO0123456789";
  file.statements.push_back(empty);

  const Json written = bank::to_json(file);
  EXPECT_EQ(keys_of(written), "statements,source_format");
  EXPECT_EQ(written["source_format"], "Csv");
  const Json& first = written["statements"][0];
  EXPECT_EQ(keys_of(first),
            "account_iban,account_name,currency,opening_balance,closing_balance,from_date,to_date,entries");
  EXPECT_EQ(first["opening_balance"], "1234.50");
  EXPECT_EQ(first["closing_balance"], "-5.00");
  EXPECT_TRUE(first["from_date"].is_null());
  // The whole entry is compared as text. Optional fields that were not set are written as null,
  // and booked, which is not set here either, comes out as false. The two keys that may be left
  // out do not appear.
  EXPECT_EQ(first["entries"][0].dump(),
            R"({"entry_id":null,"date":"2025-03-14","value_date":null,"amount":"1234.50","credit_debit":"Debit",)"
            R"("counterparty_name":null,"counterparty_iban":null,"counterparty_bic":null,"description":"Huur",)"
            R"("reference":null,"transaction_type":null,"matched_relation_id":null,"matched_account_id":null,)"
            R"("match_confidence":0.800000011920929,"booked":false})");
  // Cutting off as many characters as the first entry's key list has leaves just what the second
  // entry adds. It must be the one key that was set, at the end; the other optional key is still
  // absent.
  EXPECT_EQ(keys_of(first["entries"][1]).substr(keys_of(first["entries"][0]).size()), ",matched_invoice_ref");
  // This looks at the value to_json built, before any text is made of it. The null must therefore
  // be put there by to_json itself: the JSON library would keep a float in the value and turn it
  // into null only when dumping.
  EXPECT_TRUE(first["entries"][2]["match_confidence"].is_null());
  EXPECT_EQ(written["statements"][1]["entries"].dump(), "[]");
}


// ---------------------------------------------------------------------------
// Handler defaults and update merges: a field the body leaves out (or sends
// as null, for an optional text) keeps the stored value.

TEST(HandlerDefaults, UpdatesKeepStoredValuesTheBodyLeavesOut) {
  ReplyFormsWorld w;
  // The first save fills every field that the update later leaves out or sends as null, so that a
  // lost value can be told from one that was never there. The accumulated depreciation account is
  // null from the start and must stay so.
  const Json asset = {{"company_id", "acme"},
                      {"description", "Bus"},
                      {"category", "vervoer"},
                      {"purchase_date", "2025-01-10"},
                      {"purchase_price", "30000.00"},
                      {"depreciation_method", "linear"},
                      {"depreciation_years", 5},
                      {"asset_account_id", "1000"},
                      {"accumulated_depreciation_account_id", nullptr},
                      {"expense_account_id", "4300"},
                      {"disposed_date", nullptr},
                      {"residual_value", "0"},
                      {"notes", "kenteken AB-12-CD"}};
  ASSERT_LT(w.admin_post("/api/v1/annual-report/fixed-assets", asset).status, 300);
  // The id is made by the server, so it is read back from the table, which holds one asset at this
  // point.
  const std::string asset_id = w.text("SELECT id FROM fixed_assets WHERE company_id = 'acme'");
  // The update starts from the full body and then differs in three places: notes and
  // asset_account_id are sent as null, depreciation_years is not sent at all. All three must keep
  // what is stored, which also means that null does not clear an optional text.
  Json change = asset;
  change["id"] = asset_id;
  change["notes"] = nullptr;
  change.erase("depreciation_years");
  change["asset_account_id"] = nullptr;
  const auto updated = w.admin_send("PUT", "/api/v1/annual-report/fixed-assets/update", change);
  ASSERT_LT(updated.status, 300) << updated.body;
  const Json listed = body_of(w.admin_get("/api/v1/annual-report/fixed-assets?company_id=acme"));
  // The size check guards the listed[0] below and shows that the update changed the asset instead
  // of adding a second one.
  ASSERT_TRUE(listed.is_array() && listed.size() == 1) << listed.dump();
  EXPECT_EQ(keys_of(listed[0]),
            "id,company_id,description,category,purchase_date,purchase_price,depreciation_method,depreciation_years,"
            "asset_account_id,accumulated_depreciation_account_id,expense_account_id,disposed_date,residual_value,notes");
  EXPECT_EQ(listed[0]["notes"], "kenteken AB-12-CD");
  EXPECT_EQ(listed[0]["depreciation_years"], 5);
  EXPECT_EQ(listed[0]["asset_account_id"], "1000");
  EXPECT_TRUE(listed[0]["accumulated_depreciation_account_id"].is_null());
  EXPECT_EQ(listed[0]["purchase_price"], "30000.00");

  // The same merge for another record. sort_order is 7 and not 0, since a handler that filled in 0
  // for an absent number would otherwise go unnoticed.
  const Json holder = {{"company_id", "acme"},       {"name", "Jan"},
                       {"role", "partner"},          {"share_pct", "50"},
                       {"capital_account_id", "1000"}, {"current_account_id", nullptr},
                       {"interest_rate_pct", nullptr}, {"sort_order", 7}};
  const auto held = w.admin_post("/api/v1/annual-report/stakeholders", holder);
  ASSERT_LT(held.status, 300) << held.body;
  const std::string holder_id = w.text("SELECT id FROM stakeholders WHERE company_id = 'acme'");
  Json renamed = holder;
  renamed["id"] = holder_id;
  renamed["name"] = "Jan de Vries";
  // The name is really changed while sort_order is absent and the capital account is null, so one
  // update shows that new values are taken and absent ones kept.
  renamed.erase("sort_order");
  renamed["capital_account_id"] = nullptr;
  ASSERT_LT(w.admin_send("PUT", "/api/v1/annual-report/stakeholders/update", renamed).status, 300);
  const Json holders = body_of(w.admin_get("/api/v1/annual-report/stakeholders?company_id=acme"));
  ASSERT_TRUE(holders.is_array() && holders.size() == 1) << holders.dump();
  EXPECT_EQ(keys_of(holders[0]),
            "id,company_id,name,role,share_pct,capital_account_id,current_account_id,interest_rate_pct,sort_order");
  EXPECT_EQ(holders[0]["name"], "Jan de Vries");
  EXPECT_EQ(holders[0]["sort_order"], 7);
  EXPECT_EQ(holders[0]["capital_account_id"], "1000");
  // A 0 that is sent is a value and must replace the 7. A merge that took 0 for "not given" would
  // pass the checks above and fail here.
  renamed["sort_order"] = 0;
  ASSERT_LT(w.admin_send("PUT", "/api/v1/annual-report/stakeholders/update", renamed).status, 300);
  EXPECT_EQ(body_of(w.admin_get("/api/v1/annual-report/stakeholders?company_id=acme"))[0]["sort_order"], 0);
}

TEST(HandlerDefaults, QuickBookDateThatIsNoDate) {
  ReplyFormsWorld w;
  // The first date has the right form but a thirteenth month; the second is a real day written in
  // the wrong order. Both must be refused, so the check has to look at the form as well as at the
  // calendar.
  for (const char* date : {"2025-13-01", "14-03-2025"}) {
    SCOPED_TRACE(date);
    const auto r = w.admin_post("/api/v1/transactions/quick-book", {{"company_id", "acme"},
                                                                     {"kind", "expense"},
                                                                     {"amount_inc_vat", "121.00"},
                                                                     {"vat_rate", 21},
                                                                     {"date", date},
                                                                     {"description", "Lunch"},
                                                                     {"category_account_id", "4300"},
                                                                     {"payment_account_id", "1000"},
                                                                     {"relation_id", nullptr}});
    // The answer is 400 with the handler's own code, not the 422 of a body that does not fit. The
    // date passes as text when the body is read and is judged only afterwards.
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_NE(r.body.find("error.quickbook.invalid_date"), std::string::npos) << r.body;
  }
}

// ---------------------------------------------------------------------------
// Variant names are compared exactly; the one-key object form names the
// variant by its key; an undeclared key is skipped ("notes" beside "note").

TEST(RequestVariantNames, ExactNamesAndTheOneKeyObjectForm) {
  ReplyFormsWorld w;
  const std::string& refused = body_outcomes::kUnfit;
  // text is compared with the start of the answer; an empty one means that only the status counts.
  struct Row {
    std::string name;
    std::string path;
    Json body;
    int status;
    std::string text;  // part of the answer
  };
  // Takes a balanced booking and replaces the side of its first line only, so the side is the one
  // thing that can be refused.
  auto book_with_side = [](const Json& side) {
    Json body = booking_body("1.00");
    body["lines"][0]["debit_credit"] = side;
    return body;
  };
  // Both ledger rows use the id 1200. The row with the wrong type comes first and must not leave
  // an account behind, or the good one after it would run into an id that exists.
  auto account = [](const Json& type) {
    return Json{{"company_id", "acme"}, {"id", "1200"}, {"description", "Debiteuren"},
                {"account_type", type}, {"category", nullptr},   {"rgs_code", nullptr}};
  };
  // The path in the message ends where the problem was noticed: lines[0].debit_credit for a wrong
  // name, one step deeper for a value inside the one-key object, which must be null. For a
  // trigger, a wrong type is reported at trigger.type, but a bad amount at trigger itself. Two
  // possible names are listed with "or", longer lists with "one of". The comparison column is
  // accepted although granularity does not belong to it and type is not its first key.
  const std::vector<Row> rows = {
      {"debit in lower case", "/api/v1/journals/book?force=true", book_with_side("debit"), 422,
       refused + "lines[0].debit_credit: unknown variant `debit`, expected `Debit` or `Credit`"},
      {"one-key object form", "/api/v1/journals/book?force=true", book_with_side(Json{{"Debit", nullptr}}), 200, ""},
      {"one-key object with a value", "/api/v1/journals/book?force=true", book_with_side(Json{{"Debit", 1}}), 422,
       refused + "lines[0].debit_credit.Debit: invalid type: integer `1`, expected unit"},
      {"ProfitLoss with a lower-case l", "/api/v1/ledger?company_id=acme", account("Profitloss"), 422,
       refused + "account_type: unknown variant `Profitloss`, expected `Balance` or `ProfitLoss`"},
      {"ProfitLoss", "/api/v1/ledger?company_id=acme", account("ProfitLoss"), 200, ""},
      {"journal type bank", "/api/v1/journals?company_id=acme",
       {{"company_id", "acme"}, {"id", "B2"}, {"description", "Bank"}, {"journal_type", "bank"}}, 422,
       refused + "journal_type: unknown variant `bank`, expected one of `Opening`, `Purchase`, `Sales`, `Bank`, "
                 "`Cash`, `Memorial`"},
      {"row type accounts", "/api/v1/custom-reports/preview",
       {{"company_id", "acme"}, {"config", {{"rows", {{"type", "accounts"}}}, {"columns", {{"type", "total"}}}}}},
       422,
       refused + "config.rows.type: unknown variant `accounts`, expected one of `account`, `account_group`, `dimension`, "
                 "`journal`"},
      {"comparison column ignores granularity", "/api/v1/custom-reports/preview",
       {{"company_id", "acme"},
        {"config",
         {{"rows", {{"type", "account"}}},
          {"columns",
           {{"granularity", "month"}, {"type", "comparison"}, {"current_year", 2025}, {"previous_year", 2024},
            {"include_variance", false}}}}}},
       200, ""},
      {"trigger type Journal", "/api/v1/approvals/rules/create",
       {{"company_id", "acme"}, {"name", "x"}, {"trigger", {{"type", "Journal"}, {"journal_id", "MEM"}}}}, 422,
       refused + "trigger.type: unknown variant `Journal`, expected one of `journal`, `amount_over`, "
                 "`journal_and_amount`, `entity_change`"},
      {"trigger type as a number", "/api/v1/approvals/rules/create",
       {{"company_id", "acme"}, {"name", "x"}, {"trigger", {{"type", 5}, {"journal_id", "MEM"}}}}, 422,
       refused + "trigger.type: invalid type: integer `5`, expected variant identifier"},
      {"trigger without type", "/api/v1/approvals/rules/create",
       {{"company_id", "acme"}, {"name", "x"}, {"trigger", {{"journal_id", "MEM"}}}}, 422,
       refused + "trigger: missing field `type`"},
      {"trigger amount as a number", "/api/v1/approvals/rules/create",
       {{"company_id", "acme"}, {"name", "x"}, {"trigger", {{"type", "amount_over"}, {"amount", 5}, {"side", "debit"}}}},
       422, refused + "trigger: invalid type: integer `5`, expected a Decimal type representing a fixed-point number"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto r = w.admin_post(row.path, row.body);
    EXPECT_EQ(r.status, row.status) << r.body;
    if (!row.text.empty()) {
      // Comparing the start instead of searching anywhere makes sure that the path named in the
      // message is the complete one, while leaving room for the answer to go on behind the
      // expected text.
      EXPECT_EQ(r.body.substr(0, row.text.size()), row.text) << r.body;
    }
  }

  const auto rule = w.admin_post("/api/v1/bank/match-rules?company_id=acme", {{"company_id", "acme"},
                                                                              {"name", "Huur"},
                                                                              {"description_pattern", "huur"},
                                                                              {"target_account_id", "4300"},
                                                                              {"notes", "meervoud"}});
  ASSERT_LT(rule.status, 300) << rule.body;
  // The rule was accepted with the undeclared key notes, and nothing of it reached the column
  // note. w.text gives an SQL NULL as "<null>", which keeps it apart from an empty text.
  EXPECT_EQ(w.text("SELECT note FROM bank_match_rules WHERE company_id = 'acme'"), "<null>");
}

// ---------------------------------------------------------------------------
// Row mappers: every column read by itself with its fallback, rows in query
// order.

TEST(RowMappers, MailboxFiltersAndExportedRules) {
  ReplyFormsWorld w;
  // The columns are filled with values of the wrong kind on purpose. In the first row enabled is
  // 2; in the second the name is a blob and enabled the text x. The mapper has to get through both
  // rows without refusing either.
  w.exec("INSERT INTO mailbox_filters (company_id, name, enabled, sender_pattern, subject_pattern, "
         "require_attachment, sort_order) VALUES "
         "('acme', 'Bonnen', 2, NULL, 'factuur, bon', 'yes', 1), "
         "('acme', X'00', 'x', ' factuur , ,bon ', NULL, 'any', 2)");
  const auto filters = w.admin_get("/api/v1/mailbox/filters?company_id=acme");
  ASSERT_EQ(filters.status, 200) << filters.body;
  const Json items = body_of(filters)["items"];
  ASSERT_EQ(items.size(), 2u) << filters.body;
  // The id in front is made by the database, so the comparison starts at the name. The 2 is shown
  // as true, and the patterns come out exactly as stored, since splitting them is not the list's
  // task.
  EXPECT_EQ(items[0].dump().substr(items[0].dump().find(",\"name\"")),
            R"(,"name":"Bonnen","enabled":true,"sender_pattern":null,"subject_pattern":"factuur, bon",)"
            R"("require_attachment":"yes","sort_order":1})");
  // A blob is no text, so the name falls back to empty; a text is no number, so enabled falls back
  // to false. One bad column leaves the others of its row alone.
  EXPECT_EQ(items[1]["name"], "");
  EXPECT_EQ(items[1]["enabled"], false);
  EXPECT_EQ(keys_of(items[1]), "id,name,enabled,sender_pattern,subject_pattern,require_attachment,sort_order");

  // The intake's own reading of the enabled filters: patterns split at
  // commas, trimmed, empty pieces dropped.
  w.exec("INSERT INTO mailbox_filters (company_id, name, enabled, sender_pattern, subject_pattern, require_attachment, "
         "sort_order) VALUES ('acme', 'Intake', 1, ' factuur , ,bon ', ', ,', 'no', 3)");
  // Only the filter Intake is expected. The second filter is off, and the first, stored with
  // enabled 2, is not among the rules loaded here although the list shows it as true.
  const auto rules = mailbox::load_mailbox_filter(w.api.pool(), "acme");
  ASSERT_EQ(rules.size(), 1u);
  // " factuur , ,bon " splits into three pieces, of which the middle one is blank and dropped. The
  // subject pattern ", ," has nothing but blank pieces and so gives an empty list, not a list with
  // an empty pattern in it.
  EXPECT_EQ(rules[0].sender_patterns, (std::vector<std::string>{"factuur", "bon"}));
  EXPECT_TRUE(rules[0].subject_patterns.empty());
  EXPECT_EQ(rules[0].attachment_requirement, mailbox::AttachmentRequirement::No);

  w.exec("INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, section_label, priority, "
         "notes) VALUES ('company', 'acme', '85', 'ProfitLoss', 'Overig', 3, NULL)");
  const auto exported = w.admin_get("/api/v1/account-rules/export?company_id=acme&include_global=true");
  ASSERT_EQ(exported.status, 200) << exported.body;
  const Json suggestions = body_of(exported)["suggestions"];
  ASSERT_FALSE(suggestions.empty()) << exported.body;
  // The export mixes global and company rules, and each kind has its own expectations below. The
  // two flags make sure that both were met; without them a list of one kind would pass.
  bool global_seen = false;
  bool own_seen = false;
  for (const auto& rule : suggestions) {
    // The id is present but null in the export, while the list route further down gives the real
    // one. The absent notes are left out in both.
    EXPECT_TRUE(rule.contains("id") && rule["id"].is_null()) << rule.dump();
    if (rule["scope"] == "global") {
      global_seen = true;
      EXPECT_FALSE(rule.contains("company_id")) << rule.dump();
    } else {
      own_seen = true;
      // The company has a single rule, so each rule that is not global must equal this text.
      EXPECT_EQ(rule.dump(),
                R"({"id":null,"scope":"company","company_id":"acme","prefix":"85","account_type":"ProfitLoss",)"
                R"("section_label":"Overig","priority":3})");
    }
  }
  EXPECT_TRUE(global_seen);
  EXPECT_TRUE(own_seen);
  const std::string id = w.text("SELECT id FROM account_suggestion_rules WHERE company_id = 'acme'");
  const auto listed = w.admin_get("/api/v1/account-rules/suggestions?company_id=acme&scope=company");
  ASSERT_EQ(listed.status, 200) << listed.body;
  // The id goes into the expected text without quotes, because the list gives it as a number.
  EXPECT_EQ(body_of(listed)["items"].dump(),
            R"([{"id":)" + id + R"(,"scope":"company","company_id":"acme","prefix":"85","account_type":"ProfitLoss",)"
            R"("section_label":"Overig","priority":3}])");
}

// ---------------------------------------------------------------------------
// Period columns of the report builder: Dutch month labels, leap years,
// quarters and years with four-digit years.

TEST(PeriodColumns, LabelsAndDateConditions) {
  // from and to are the bounds of the report period. columns holds the expected label and SQL
  // condition of each column, in order.
  struct Row {
    reports::Granularity granularity;
    std::string from, to;
    std::vector<std::pair<std::string, std::string>> columns;  // label, condition
  };
  // The February rows check the leap year rule: 2024 is divisible by 4 and 2000 by 400, so both
  // have 29 days, while 1900 is divisible by 100 but not by 400 and has 28. The year 0999 keeps
  // its leading zero in label and dates, because the conditions compare dates as text and that
  // works only at equal width.
  const std::vector<Row> rows = {
      {reports::Granularity::Month, "2024-02-01", "2024-03-31",
       {{"feb-2024", "t.date >= '2024-02-01' AND t.date <= '2024-02-29'"},
        {"mrt-2024", "t.date >= '2024-03-01' AND t.date <= '2024-03-31'"}}},
      {reports::Granularity::Month, "1900-02-01", "1900-02-28",
       {{"feb-1900", "t.date >= '1900-02-01' AND t.date <= '1900-02-28'"}}},
      {reports::Granularity::Month, "2000-02-01", "2000-02-29",
       {{"feb-2000", "t.date >= '2000-02-01' AND t.date <= '2000-02-29'"}}},
      {reports::Granularity::Quarter, "2025-07-01", "2025-12-31",
       {{"Q3 2025", "t.date >= '2025-07-01' AND t.date <= '2025-09-30'"},
        {"Q4 2025", "t.date >= '2025-10-01' AND t.date <= '2025-12-31'"}}},
      {reports::Granularity::Year, "0999-01-01", "0999-12-31",
       {{"0999", "t.date >= '0999-01-01' AND t.date <= '0999-12-31'"}}},
  };
  // The current day is passed in as a fixed date, so the result does not depend on when the test
  // runs.
  const core::Date today = *core::Date::try_parse_strict("2025-06-01");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.from);
    const auto columns = reports::build_report_columns(reports::ColumnSpec{reports::PeriodColumns{row.granularity}},
                                                       {row.from, row.to}, today);
    std::vector<std::pair<std::string, std::string>> got;
    // std::get throws if the source of a column is anything but a ColumnCondition, so the loop
    // also checks that period columns are made as plain conditions.
    for (const auto& c : columns) got.emplace_back(c.label, std::get<reports::ColumnCondition>(c.source).sql);
    EXPECT_EQ(got, row.columns);
  }
}


TEST(RowMappers, IntegrationListFailsOnTheFirstUnreadableConfiguration) {
  StoredTextsWorld w;
  harness::CapturedLog log;
  // The world brings one integration with a readable configuration. Seeing it listed first shows
  // that the failure below comes from the row added next.
  ASSERT_EQ(body_of(w.admin_get("/api/v1/integrations?company_id=acme"))["items"].size(), 1u);
  w.exec("INSERT INTO integrations (id, company_id, provider, name, credentials_encrypted, config_json, created_at, "
         "updated_at) VALUES ('int_bad', 'acme', 'stripe', 'Kapot', X'00', 'nope', '2025-01-01', '2025-01-01')");
  const auto r = w.admin_get("/api/v1/integrations?company_id=acme");
  // One unreadable row fails the whole list. A shortened list would hide from the user that an
  // integration is there but cannot be read.
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_NE(r.body.find("error.integrations.config"), std::string::npos) << r.body;
  // Webshop is the readable integration. Its name may not appear, so no part of the list is sent
  // along with the error.
  EXPECT_EQ(r.body.find("Webshop"), std::string::npos) << r.body;
  EXPECT_NE(log.text().find("config_json parse: "), std::string::npos) << log.text();
}


// A change held for approval keeps the record's compact text form: the same
// keys, order and nulls as its reply form.
TEST(ReplyForms, HeldChangesStoreTheTextForm) {
  ReplyFormsWorld w;
  const std::string group = w.admin_group();
  // One hard rule for each kind of record makes the creations below wait for approval instead of
  // taking effect at once.
  for (const char* entity : {"ledger_account", "journal"}) {
    const auto rule = w.admin_post("/api/v1/approvals/rules/create",
                                   {{"company_id", "acme"},
                                    {"name", std::string("Nieuw ") + entity},
                                    {"trigger", {{"type", "entity_change"}, {"entity_type", entity}, {"operation", "create"}}},
                                    {"approver_group_id", group},
                                    {"mode", "hard"}});
    ASSERT_EQ(rule.status, 200) << rule.body;
  }
  struct Row {
    std::string entity;
    std::string path;
    Json body;
    std::string payload;
  };
  // The bodies have their keys shuffled, and the account is sent without category. The payload
  // must show the declared order and category as null, so it is written from the record that was
  // read and not copied from the request.
  const std::vector<Row> rows = {
      {"ledger_account", "/api/v1/ledger?company_id=acme",
       {{"rgs_code", nullptr}, {"id", "1300"}, {"company_id", "acme"}, {"description", "Debiteuren"},
        {"account_type", "Balance"}},
       R"({"company_id":"acme","id":"1300","description":"Debiteuren","account_type":"Balance","category":null,"rgs_code":null})"},
      {"journal", "/api/v1/journals?company_id=acme",
       {{"journal_type", "Bank"}, {"id", "BNK2"}, {"company_id", "acme"}, {"description", "Bank 2"}},
       R"({"company_id":"acme","id":"BNK2","description":"Bank 2","journal_type":"Bank"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entity);
    const auto r = w.admin_post(row.path, row.body);
    // A held change is still a success for the sender, so the status alone does not tell it from a
    // direct save; the payload check below does.
    ASSERT_LT(r.status, 300) << r.body;
    EXPECT_EQ(w.text("SELECT payload_json FROM pending_changes WHERE entity_type = '" + row.entity + "'"), row.payload);
  }
}

// A database refusal becomes the storage error, classified by its text: a
// unique constraint is 409 "error.already_exists".
TEST(ReplyForms, UniqueConstraintFailureIsAlreadyExists) {
  ReplyFormsWorld w;
  const Json journal = {{"company_id", "acme"}, {"id", "KAS"}, {"description", "Kas"}, {"journal_type", "Cash"}};
  // The first save must succeed, or the 409 that follows would say nothing about the repeated id.
  ASSERT_LT(w.admin_post("/api/v1/journals?company_id=acme", journal).status, 300);
  const auto again = w.admin_post("/api/v1/journals?company_id=acme", journal);
  EXPECT_EQ(again.status, 409) << again.body;
  EXPECT_NE(again.body.find("error.already_exists"), std::string::npos) << again.body;
  // The text of the database serves to pick the code but may not reach the answer.
  EXPECT_EQ(again.body.find("UNIQUE"), std::string::npos) << again.body;
}


TEST(ReplyForms, DepreciationScheduleAndReportResult) {
  ReplyFormsWorld w;
  // 1200.00 over 4 years without residual value is 300.00 a year. Bought on the first day of 2025,
  // the asset still has years to go at the end of it, which is why fully_depreciated must be
  // false.
  ASSERT_LT(w.admin_post("/api/v1/annual-report/fixed-assets",
                         {{"company_id", "acme"},
                          {"description", "Bus"},
                          {"category", nullptr},
                          {"purchase_date", "2025-01-01"},
                          {"purchase_price", "1200.00"},
                          {"depreciation_method", "linear"},
                          {"depreciation_years", 4},
                          {"asset_account_id", nullptr},
                          {"accumulated_depreciation_account_id", nullptr},
                          {"expense_account_id", nullptr},
                          {"disposed_date", nullptr},
                          {"residual_value", "0"},
                          {"notes", nullptr}})
                .status,
            300);
  const auto schedule =
      w.admin_post("/api/v1/annual-report/fixed-assets/calculate-depreciation?company_id=acme&year=2025", Json::object());
  ASSERT_EQ(schedule.status, 200) << schedule.body;
  const Json line = body_of(schedule)["schedule"][0];
  EXPECT_EQ(keys_of(line),
            "asset_id,description,category,purchase_date,purchase_price,residual_value,depreciation_method,"
            "depreciation_years,depreciation_this_year,accumulated_depreciation,book_value_end_of_year,months_in_year,"
            "fully_depreciated");
  EXPECT_TRUE(line["category"].is_null());
  // An amount that was calculated, not stored, must also go out as a string.
  EXPECT_TRUE(line["depreciation_this_year"].is_string()) << line.dump();
  EXPECT_EQ(line["fully_depreciated"], false);

  const Json config = {{"rows", {{"type", "account"}}}, {"columns", {{"type", "total"}}}};
  const auto result = w.admin_post("/api/v1/custom-reports/preview", {{"company_id", "acme"}, {"config", config}});
  ASSERT_EQ(result.status, 200) << result.body;
  EXPECT_EQ(keys_of(body_of(result)), "columns,rows,totals,insights");

  // The config that was just accepted gets a sort added, so the capital L in Label is the only
  // thing left to refuse. direction is in order.
  Json sorted = config;
  sorted["sort"] = {{"by", "Label"}, {"direction", "asc"}};
  const auto refused = w.admin_post("/api/v1/custom-reports/preview", {{"company_id", "acme"}, {"config", sorted}});
  EXPECT_EQ(refused.status, 422);
  const std::string expected =
      "Failed to deserialize the JSON body into the target type: config.sort.by: unknown variant `Label`, "
      "expected one of `label`, `total`, `code`";
  EXPECT_EQ(refused.body.substr(0, expected.size()), expected);
}


// ---------------------------------------------------------------------------
// Sort orders computed in memory: open items by last date, newest first,
// then by invoice reference in byte order.

TEST(SortOrders, OpenItemsByLastDateThenInvoiceReference) {
  ReplyFormsWorld w;
  // The bookings put their first line on this account, so it has to exist before the loop.
  w.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
         "VALUES ('acme', '1300', 'Debiteuren', 'Balance')");
  // The bookings go in as INV-9, INV-10, INV-1, which is neither the expected order nor its
  // reverse. An answer in order of insertion would therefore be noticed.
  for (const auto& [reference, date] : {std::pair{"INV-9", "2025-03-14"}, std::pair{"INV-10", "2025-03-14"},
                                        std::pair{"INV-1", "2025-03-20"}}) {
    Json body = booking_body("10.00");
    // The date of the booking and the effective dates of both lines are set alike, so the last
    // date of an item is the same whichever of them it is taken from.
    body["date"] = date;
    body["lines"][0]["account_id"] = "1300";
    body["lines"][0]["invoice_ref"] = reference;
    body["lines"][0]["effective_date"] = date;
    body["lines"][1]["effective_date"] = date;
    const auto r = w.admin_post("/api/v1/journals/book?force=true", body);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  const auto r = w.admin_get("/api/v1/bank/open-items?company_id=acme");
  ASSERT_EQ(r.status, 200) << r.body;
  const Json answer = body_of(r);
  // The list is accepted bare or inside an object under items, as this test is about the order
  // alone. Both branches refer into answer, so it has to outlive items.
  const Json& items = answer.is_array() ? answer : answer["items"];
  std::vector<std::string> order;
  for (const auto& item : items) order.push_back(item.value("invoice_ref", "?"));
  // INV-1 has the latest date, 20 March, and comes first. The other two share 14 March and fall
  // back on the reference: at the fifth character 1 sorts before 9, so INV-10 precedes INV-9,
  // where an order by number would have it the other way round.
  EXPECT_EQ(order, (std::vector<std::string>{"INV-1", "INV-10", "INV-9"})) << r.body;
}

}  // namespace
}  // namespace morvinta::reply_forms_test
