// Every request body and every record nested in one, against what it must
// read: a row is a record, its declaration's shape next to the shape it must
// have, the routes that read it and (for a nested record) where it stands in
// its outer body. A sample with every field reaches the handler on every
// route, in object and array form; "[]" and "{}" give exactly the refusal
// that the shape implies; the shortest array is accepted and one element
// less is not.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
#include "records/request_records_fixture.hpp"

namespace morvinta::request_records_test {
namespace {

// ---- the declarations --------------------------------------------------------------

TEST(RequestRecordDeclarations, BodiesHaveTheirFieldsKindsPresenceAndShortestArray) {
  // Both tables are checked as text only here, with no body read, so a mismatch shows up as one
  // string comparison. The trace names the record, since the assertions alone would print two
  // strings without saying which row they came from.
  for (const auto& row : body_rows()) {
    SCOPED_TRACE(row.label);
    // The label may carry a module prefix to keep rows apart, while the name is what the refusal
    // texts print. If the two drift apart, the expected refusals built from the name no longer
    // match what the reader says.
    EXPECT_EQ(row.name, without_module(row.label));
    // One string covers field order, names, kinds, presence and defaults at once. Order matters as
    // much as names, because a record can also be read from an array by position. The trailing
    // number matters too: an optional field shows "?" whether or not it has a default, and only
    // the count tells whether an array may stop before it.
    EXPECT_EQ(row.declared, row.expected);
  }
}

TEST(RequestRecordDeclarations, NestedRecordsHaveTheirFieldsKindsPresenceAndShortestArray) {
  for (const auto& row : nested_rows()) {
    SCOPED_TRACE(row.name);
    // A nested record has the same two readable forms as a body, so its shape is held to the same
    // text, including the length of its shortest array.
    EXPECT_EQ(row.declared, row.expected);
  }
}

// ---- reading, straight through each record's reader ---------------------------------

// The sample is read in object form and in array form; so is the shortest
// array, while one element less is refused with the invalid length.
void expect_forms(const std::string& name, const std::string& expected, Reader read) {
  // Shape and sample both come from the expected text and not from the declaration, so a
  // declaration that has changed also shows up here as a body that no longer reads.
  const Shape shape = parse_shape(expected);
  const Json sample = sample_of(expected);
  const auto object = read(sample.dump());
  EXPECT_EQ(object.status, 200) << object.text;
  const auto full = read(as_array(shape, sample, shape.fields.size()).dump());
  EXPECT_EQ(full.status, 200) << full.text;
  // The reader writes the record back as JSON, so equal texts prove that every position in the
  // array landed in the same field as the name in the object. Two neighbouring fields of the same
  // kind, if swapped, would still give status 200 and be caught only here.
  EXPECT_EQ(full.text, object.text);
  // The shortest array ends at the last field without a default. For CreateUserBody that is 3 of 5
  // elements: user name, password and display name, after which both remaining fields take their
  // defaults. A defaulted field standing before that point must still be given, because an array
  // cannot skip a position.
  const auto shortest = read(as_array(shape, sample, shape.least).dump());
  EXPECT_EQ(shortest.status, 200) << shortest.text;
  // The length is unsigned, so taking one from zero would wrap to a huge count. A record that
  // needs nothing has no array that is too short, and the step is skipped.
  if (shape.least > 0) {
    const Json short_by_one = as_array(shape, sample, shape.least - 1);
    const auto n = shape.fields.size();
    // The element dropped is the last one without a default, so the reader runs out exactly at
    // that position and reports the number of elements it did get.
    const auto refused = read(short_by_one.dump());
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.text, kData + "invalid length " + std::to_string(shape.least - 1) + ", expected struct " + name +
                                " with " + std::to_string(n) + (n == 1 ? " element" : " elements") +
                                " at line 1 column " + std::to_string(short_by_one.dump().size()));
  }
  const auto empty_array = read("[]");
  // An empty refusal text means that the record accepts the empty array. The length named is the
  // position of the first field without a default, which need not be 0: UserGroupPayload refuses
  // "[]" with length 1, because its first field has a default and its second has none.
  const auto array_refusal = empty_array_refusal(name, shape);
  EXPECT_EQ(empty_array.status, array_refusal.empty() ? 200 : 422);
  if (!array_refusal.empty()) EXPECT_EQ(empty_array.text, array_refusal);
  // The empty object is judged separately from the empty array, by the name of a missing field
  // instead of a position. A record may accept one form and refuse the other, so neither
  // expectation can be derived from the other.
  const auto empty_object = read("{}");
  const auto object_refusal = empty_object_refusal(shape);
  EXPECT_EQ(empty_object.status, object_refusal.empty() ? 200 : 422);
  if (!object_refusal.empty()) EXPECT_EQ(empty_object.text, object_refusal);
}

TEST(RequestRecordReading, BodiesInObjectAndArrayForm) {
  for (const auto& row : body_rows()) {
    SCOPED_TRACE(row.label);
    // The name without its module is passed on, because that is the one found in "expected struct
    // ..." texts; the label serves only the trace.
    expect_forms(row.name, row.expected, row.read);
  }
}

TEST(RequestRecordReading, NestedRecordsInObjectAndArrayForm) {
  for (const auto& row : nested_rows()) {
    SCOPED_TRACE(row.name);
    // Here the nested record is the whole body, so columns count from its own first character and
    // no path stands before the refusal. Its place inside an outer body is tested through the
    // server further down.
    expect_forms(row.name, row.expected, row.read);
  }
}

// ---- through the server ------------------------------------------------------------------

std::string describe(const harness::HttpResult& reply) { return std::to_string(reply.status) + " " + reply.body; }

// One server world is shared by every test of this suite, and what a test stores stays there for
// the tests after it. Tests therefore use their own ids or company names and must not count on an
// empty database.
class RequestRecordRoutes : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests below can dereference the pointer
  // without a check.
  static void SetUpTestSuite() { world_ = new records_test::BodyWorld(); }
  static void TearDownTestSuite() {
    delete world_;
    // Clearing the pointer keeps it from dangling after the delete. When GoogleTest repeats the
    // run, the set-up above builds a new world.
    world_ = nullptr;
  }
  static records_test::BodyWorld* world_;
};

// A static member that is not inline needs this definition outside the class to link. It stays
// null until the suite is set up.
records_test::BodyWorld* RequestRecordRoutes::world_ = nullptr;

// Three bodies go to every route of every body row: the full sample, "[]" and "{}". The tests
// above show that the record reads correctly by itself; this one shows that each route is wired to
// that record and to no other, since the refusals carry its name, length and first missing field.
TEST_F(RequestRecordRoutes, EveryRouteReadsItsRecord) {
  auto& world = *world_;
  for (const auto& row : body_rows()) {
    const Shape shape = parse_shape(row.expected);
    const Json sample = sample_of(row.expected);
    // The refusals depend on the record and not on the route, so they are worked out once per row
    // and compared with the reply of each route.
    const auto array_refusal = empty_array_refusal(row.name, shape);
    const auto object_refusal = empty_object_refusal(shape);
    for (const auto& route : row.routes) {
      SCOPED_TRACE(row.label + " " + route.method + " " + route.path);
      const auto given = world.send(route.method, route.path, sample.dump());
      // Only the origin of the reply counts. The sample holds made-up values, so the handler may
      // well turn it down for reasons of its own, and its status is not checked.
      EXPECT_TRUE(reached_handler(given)) << describe(given);
      const auto empty_array = world.send(route.method, route.path, "[]");
      if (array_refusal.empty()) {
        EXPECT_TRUE(reached_handler(empty_array)) << describe(empty_array);
      } else {
        // Status and text are compared as one string, so a failure prints both. The whole refusal
        // must match, column included: "[]" is refused at column 2.
        EXPECT_EQ(describe(empty_array), "422 " + array_refusal);
      }
      const auto empty_object = world.send(route.method, route.path, "{}");
      if (object_refusal.empty()) {
        EXPECT_TRUE(reached_handler(empty_object)) << describe(empty_object);
      } else {
        EXPECT_EQ(describe(empty_object), "422 " + object_refusal);
      }
    }
  }
}

// A nested record left empty inside its outer body is refused at its own
// place, naming the field or the length, or read when it needs nothing.
TEST_F(RequestRecordRoutes, NestedRecordsAreReadWhereTheyStand) {
  auto& world = *world_;
  for (const auto& row : nested_rows()) {
    SCOPED_TRACE(row.name + " in " + row.outer);
    // The outer record is looked up by its label, since its name alone may belong to records of
    // several modules.
    const auto& outer = body_row(row.outer);
    const Shape shape = parse_shape(row.expected);
    // Only the first route of the outer record is used, so a row that holds nested records needs
    // at least one route: front() on an empty list is undefined.
    const auto& route = outer.routes.front();
    for (const bool as_object : {true, false}) {
      // The sample is built anew for each form, because the next step overwrites part of it.
      Json body = sample_of(outer.expected);
      // The pointer must name a place that exists in the outer sample. On a mutable value this
      // operator adds a missing object key instead of failing, and the empty record would then
      // stand under a key that the reader skips.
      body[Json::json_pointer(row.pointer)] = as_object ? Json::object() : Json::array();
      const auto reply = world.send(route.method, route.path, body.dump());
      const std::string missing = as_object ? shape.first_required() : "";
      // Each form has its own test for needing nothing: an object is complete when no required
      // name is missing, an array when its shortest length is 0. In both cases the outer body is
      // otherwise a full sample, so it must get through to the handler.
      if (as_object ? missing.empty() : shape.least == 0) {
        EXPECT_TRUE(reached_handler(reply)) << describe(reply);
        continue;
      }
      const auto n = shape.fields.size();
      // For the array, the length given is the position of the first field without a default and
      // not the shortest length. With a default in the first position and none in the second, the
      // text says length 1 even if the record needs three elements.
      const std::string reason = as_object ? "missing field `" + missing + "`"
                                           : "invalid length " + std::to_string(shape.first_without_default) +
                                                 ", expected struct " + row.name + " with " + std::to_string(n) +
                                                 (n == 1 ? " element" : " elements");
      EXPECT_EQ(reply.status, 422) << reply.body;
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The column is left open because it depends on how much of the outer sample stands before
      // the nested record.
      EXPECT_EQ(reply.body.rfind(kData + row.path + ": " + reason + " at line 1 column ", 0), 0u) << reply.body;
    }
  }
}

// The second-factor set-up takes its body as optional: no body, no JSON,
// another content type or a body of the wrong shape all reach the handler.
TEST_F(RequestRecordRoutes, SecondFactorSetUpTakesAnyBody) {
  auto& world = *world_;
  // Each pair is a body and whether it is sent as JSON. "[5]" has an element too many for a record
  // without fields, and the object holds an unknown key; the others are empty, not JSON at all, or
  // JSON sent as plain text.
  for (const auto& [body, json] : std::vector<std::pair<std::string, bool>>{
           {"", false}, {"", true}, {"not json", true}, {"{}", false}, {"[5]", true}, {"{\"a\":1}", true}}) {
    SCOPED_TRACE(body + (json ? " as JSON" : " as plain text"));
    const auto reply = world.send("POST", "/api/v1/auth/totp/setup", body, json ? "application/json" : "text/plain");
    EXPECT_TRUE(reached_handler(reply)) << describe(reply);
    // The plain text pairs are the ones at stake here: a route that requires its body answers them
    // with 415, as the test of the body limits shows.
    EXPECT_NE(reply.status, 415);
  }
}

// The body as a whole, on a route of the server: the content type, the
// length limit and the nesting budget come before any field is read.
TEST_F(RequestRecordRoutes, BodyLimitsHoldOnTheRoutes) {
  auto& world = *world_;
  const std::string route = "/api/v1/annual-report/texts";
  // The record's own object is the first level, 126 arrays in `data` make 127.
  const std::string import = "/api/v1/annual-report/config/import";
  // Builds an object whose `data` holds the given number of arrays inside one another; two arrays
  // give {"data":[[]]}. This route suits the test because `data` takes JSON of any form, so only
  // the depth can be refused.
  const auto nested = [](int arrays) {
    return R"({"data":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  EXPECT_TRUE(reached_handler(world.send("POST", import, nested(126))));
  // One array more makes 128 levels with the object. The refusal is 400 with the syntax prefix,
  // not 422, since the text is given up while being parsed and not for a value of the wrong kind.
  const auto too_deep = world.send("POST", import, nested(127));
  EXPECT_EQ(too_deep.status, 400);
  // The path goes on with one index per level, so only its beginning is compared here, and the
  // reason after it is searched for separately.
  EXPECT_EQ(too_deep.body.rfind(kSyntax + "data[0]", 0), 0u) << too_deep.body;
  EXPECT_NE(too_deep.body.find(": recursion limit exceeded at line 1 column "), std::string::npos) << too_deep.body;

  const std::string body = R"({"key":"k","value":"v"})";
  // Spaces after the closing brace are valid JSON, so padding changes the length and nothing else.
  // The body has 23 bytes and gets 2,097,129 spaces, which makes exactly 2 MiB, the longest body
  // still accepted.
  const std::string at_limit = body + std::string(2'097'152 - body.size(), ' ');
  EXPECT_TRUE(reached_handler(world.send("POST", route, at_limit)));
  // A single byte over the limit is enough for the refusal, which pins the limit as inclusive.
  const auto over = world.send("POST", route, at_limit + " ");
  EXPECT_EQ(describe(over), "413 Failed to buffer the request body: length limit exceeded");
  // The body is valid and short, so the content type is the one thing left to refuse.
  const auto plain = world.send("POST", route, body, "text/plain");
  EXPECT_EQ(describe(plain), "415 Expected request with `Content-Type: application/json`");
}

// A field read in three states reaches its table so: left out keeps the
// stored text, null clears it.
TEST_F(RequestRecordRoutes, ReportDescriptionLeftOutKeepsAndNullClears) {
  auto& world = *world_;
  const Json config = Json::parse(R"({"rows":{"type":"account"},"columns":{"type":"total"}})");
  const auto created = world.send("POST", "/api/v1/custom-reports/create",
                                  Json{{"name", "R"}, {"description", "kept"}, {"config", config}}.dump());
  // The rest of the test needs the id from this reply, so it stops here instead of failing later
  // on a parse error.
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = Json::parse(created.body).at("id");
  // Gives 1 while this report still has its first description and 0 once the text has changed or
  // gone. It asks the table directly, so the result does not depend on how a route presents the
  // report.
  const auto description = [&] {
    return world.auth().api().count("SELECT COUNT(*) FROM saved_reports WHERE id = '" + id +
                                    "' AND description = 'kept'");
  };
  // The name is changed in the same request, so this is a real update that has to leave the
  // description alone, not a body with nothing to do.
  EXPECT_EQ(world.send("POST", "/api/v1/custom-reports/update", Json{{"id", id}, {"name", "S"}}.dump()).status, 200);
  EXPECT_EQ(description(), 1);
  // The key is present with null this time. A plain optional field would read this the same as a
  // key left out; the third state keeps the two apart.
  EXPECT_EQ(
      world.send("POST", "/api/v1/custom-reports/update", Json{{"id", id}, {"description", nullptr}}.dump()).status,
      200);
  EXPECT_EQ(description(), 0);
  // The count of 0 above would also fit a deleted report or an empty text. This query shows that
  // the row is still there and that its description is NULL.
  EXPECT_EQ(
      world.auth().api().count("SELECT COUNT(*) FROM saved_reports WHERE id = '" + id + "' AND description IS NULL"),
      1);
}

// Both kinds of rule are copied when the body names none; an empty list
// given copies none.
TEST_F(RequestRecordRoutes, RuleCopyTakesBothKindsOnlyWhenLeftOut) {
  auto& world = *world_;
  world.auth().api().add_company("rules_from");
  world.auth().api().add_company("rules_to");
  // The source company gets one suggestion and no exclusion, which is where the counts of 1 and 0
  // at the end come from.
  const auto rule = world.send("POST", "/api/v1/account-rules/suggestions",
                               R"({"scope":"company","company_id":"rules_from","prefix":"8","section_label":"Omzet"})");
  ASSERT_EQ(rule.status, 201) << rule.body;
  // The closing brace is left off on purpose, so that each request can finish the object its own
  // way: with an empty `kinds`, or with the brace alone.
  const std::string copy = R"({"source_company_id":"rules_from","target_company_id":"rules_to")";
  const auto none = world.send("POST", "/api/v1/account-rules/copy-from-company", copy + R"(,"kinds":[]})");
  EXPECT_EQ(none.body, R"({"copied_suggestions":0,"copied_exclusions":0})");
  // With `kinds` left out the record fills in both kinds by default, so the suggestion is copied.
  // The exclusions stay at 0 because the source has none, not because they were passed over.
  const auto both = world.send("POST", "/api/v1/account-rules/copy-from-company", copy + "}");
  EXPECT_EQ(both.body, R"({"copied_suggestions":1,"copied_exclusions":0})");
}

// ---- single cases of reading ----------------------------------------------------------

const std::string kBooking =
    R"({"company_id":"c","id":0,"journal_id":"MEMO","description":"d","period_number":1,"fiscal_year":2025,)"
    R"("date":"2025-01-31","lines":[)";
// One complete booking line in object form. The booking text above stops inside its open `lines`
// array, so a test adds lines separated by commas and then closes with "]}". Two good lines in
// front of a bad one put the fault at lines[2], as indexes count from 0.
const std::string kLine =
    R"({"line_nr":1,"account_id":"1000","doc_ref":null,"effective_date":"2025-01-31","description":"l",)"
    R"("amount":"10.00","debit_credit":"Debit","relation_id":null,"invoice_ref":null})";
// The members of a relation without the braces around them, to be added by the test. The postal
// address is left out, and the case that uses this text expects it to be read as null.
const std::string kRelation =
    R"("company_id":"c","id":"r","name":"n","tax_registration_country":"NL",)"
    R"("street_address":{"street":"s","city":"c","postal_code":"p","country":"NL"},"bank_accounts":[])";

// The cases about CreateUserBody show its limits by position: three elements are enough and the
// last two fields take null and an empty list, while two are refused. The record without fields
// skips whatever members an object holds and is written back as "{}".
TEST(RequestRecordCases, SignInUsersAndAccess) {
  for (const auto& c : std::vector<Case>{
           {"by position", &read_body<auth::LoginRequest>, R"(["u","p"])", 200, R"({"username":"u","password":"p"})"},
           {"defaults", &read_body<auth::CreateUserBody>, R"({"username":"u","password":"p","display_name":"d"})", 200,
            R"({"companies":null,"groups":[]})"},
           {"defaults by position", &read_body<auth::CreateUserBody>, R"(["u","p","d"])", 200,
            R"({"companies":null,"groups":[]})"},
           {"too short", &read_body<auth::CreateUserBody>, R"(["u","p"])", 422,
            "invalid length 2, expected struct CreateUserBody with 5 elements at line 1 column 9"},
           {"list element", &read_body<auth::SetCompaniesBody>, R"({"user_id":"u","companies":["a",1]})", 422,
            "companies[1]: ..."},
           {"company default", &read_body<auth::SetUserGroupsBody>, R"({"user_id":"u","groups":[]})", 200,
            R"({"company_id":"default"})"},
           {"no fields", &read_body<auth::TotpSetupBody>, R"({"a":1,"b":[{"c":null}]})", 200, "{}"},
           {"shared group body", &read_body<access::UserGroupPayload>, R"([])", 422,
            "invalid length 1, expected struct UserGroupPayload with 3 elements at line 1 column 2"},
       }) {
    expect_case(c);
  }
}

// Several cases set a key left out against a key given as null. A missing `filter` takes its
// default, but null is refused because the field is not optional; for the optional `splits`, null
// and an empty list are both read and stay distinct. Amounts must be text: the number 10 is
// refused both where a decimal is read and where a string is. The batch cases also show that a
// date of "any" passes the reader, since the refusal is about a later field.
TEST(RequestRecordCases, BookkeepingCore) {
  for (
      const auto& c : std::vector<Case>{
          {"line not a record", &read_body<core::Transaction>, kBooking + kLine + "," + kLine + ",5]}", 422,
           "lines[2]: invalid type: integer `5`, expected struct TransactionLine..."},
          {"line amount", &read_body<core::Transaction>,
           kBooking + kLine + "," + kLine +
               R"(,{"line_nr":3,"account_id":"1","doc_ref":null,"effective_date":)"
               R"("2025-01-31","description":"l","amount":10,"debit_credit":"Debit",)"
               R"("relation_id":null,"invoice_ref":null}]})",
           422,
           "lines[2].amount: invalid type: integer `10`, expected a Decimal type representing a fixed-point number..."},
          {"line without account", &read_body<core::Transaction>,
           kBooking + kLine + "," + kLine + R"(,{"line_nr":3}]})", 422, "lines[2]: missing field `account_id`..."},
          {"side by case", &read_body<core::TransactionLine>,
           R"({"line_nr":1,"account_id":"1","doc_ref":null,"effective_date":"2025-01-31","description":"l",)"
           R"("amount":"1","debit_credit":"debit","relation_id":null,"invoice_ref":null})",
           422, "debit_credit: unknown variant `debit`, expected `Debit` or `Credit`..."},
          {"side as object", &read_body<core::TransactionLine>,
           R"({"line_nr":1,"account_id":"1","doc_ref":null,"effective_date":"2025-01-31","description":"l",)"
           R"("amount":"1","debit_credit":{"Debit":null},"relation_id":null,"invoice_ref":null})",
           200, R"({"debit_credit":"Debit"})"},
          {"line key at the top", &read_body<core::Transaction>, kBooking + "], \"line_nr\": 7}", 200,
           R"({"lines":[]})"},
          {"escaped key in the path", &read_body<core::Transaction>,
           R"({"company_id":"c","id":0,"journal_id":"J","description":"d","period_number":1,"fiscal_year":2025,)"
           R"("date":"2025-01-31","lin\u0065s":[5]})",
           422, "lines[0]: ..."},
          {"no postal address", &read_body<core::Relation>, "{" + kRelation + "}", 200, R"({"postal_address":null})"},
          {"street address null", &read_body<core::Relation>,
           R"({"company_id":"c","id":"r","name":"n","tax_registration_country":"NL","street_address":null,)"
           R"("bank_accounts":[]})",
           422, "street_address: invalid type: null, expected struct Address..."},
          {"bank accounts needed", &read_body<core::Relation>,
           R"({"company_id":"c","id":"r","name":"n","tax_registration_country":"NL",)"
           R"("street_address":{"street":"s","city":"c","postal_code":"p","country":"NL"}})",
           422, "missing field `bank_accounts`..."},
          {"rate too wide", &read_body<journal::QuickBookBody>,
           R"({"kind":"k","amount_inc_vat":"1","vat_rate":256,"date":"d","category_account_id":"a",)"
           R"("payment_account_id":"b"})",
           422, "vat_rate: ..."},
          {"rule defaults", &read_body<bank::RulePayload>, R"({"name":"n","target_account_id":"1000"})", 200,
           R"({"enabled":true,"priority":100,"direction":"any","confidence_override":"0.95","match_mode":"like",)"
           R"("note":null,"amount_min":null})"},
          {"rule target needed", &read_body<bank::RulePayload>, R"({"name":"n"})", 422,
           "missing field `target_account_id` at line 1 column 12"},
          {"filter left out", &read_body<bulk::BulkRequest>, R"({"action":{"type":"recompute_margin"}})", 200,
           R"({"filter":{"account_id":null,"journal_id":null,"date_from":null,"date_to":null,"fiscal_year":null,)"
           R"("relation_id":null}})"},
          {"filter null", &read_body<bulk::BulkRequest>, R"({"filter":null,"action":{"type":"recompute_margin"}})", 422,
           "filter: invalid type: null, expected struct BulkFilter..."},
          {"splits null", &read_body<bank::BookEntry>,
           R"({"date":"x","amount":"1","credit_debit":"y","description":"d","counter_account_id":"a","splits":null})",
           200, R"({"splits":null})"},
          {"splits empty", &read_body<bank::BookEntry>,
           R"({"date":"x","amount":"1","credit_debit":"y","description":"d","counter_account_id":"a","splits":[]})",
           200, R"({"splits":[]})"},
          {"split amount is text", &read_body<bank::BookEntrySplit>, R"({"invoice_ref":"i","amount":1})", 422,
           "amount: invalid type: integer `1`, expected a string..."},
          {"batch amount is text", &read_body<journal::BatchRow>,
           R"({"date":"any","journal_id":"j","description":"d","expense_account_id":"e","counter_account_id":"c",)"
           R"("amount":5})",
           422, "amount: invalid type: integer `5`, expected a string..."},
          {"batch rate", &read_body<journal::BatchRow>,
           R"({"date":"any","journal_id":"j","description":"d","expense_account_id":"e","counter_account_id":"c",)"
           R"("amount":"5","vat_rate":-1})",
           422, "vat_rate: ..."},
          {"import line alone", &read_body<journal::ImportLine>, R"({"account_id":"1"})", 200,
           R"({"account_id":"1","debit":null,"credit":null,"description":null,"relation_id":null,"invoice_ref":null})"},
      }) {
    expect_case(c);
  }
}

// The two cases named "positions differ" guard the order of declaration: 5 is the section at
// position 1 in one record and at position 0 in the other, so reordering either would misread
// arrays already in use. Fields that hold any JSON keep it as given, and for `data` null counts as
// a value, not as a missing field.
TEST(RequestRecordCases, VatYearEndAndAnnualReport) {
  for (const auto& c : std::vector<Case>{
           {"rate as number", &read_body<core::VatCode>, R"({"company_id":"c","id":"V21","description":"d","rate":21})",
            422, "rate: invalid type: integer `21`, expected a Decimal type representing a fixed-point number..."},
           {"rate from", &read_body<vat::VatRatePeriod>,
            R"({"company_id":"c","vat_code_id":"V","rate":"21","valid_from":"31-01-2025"})", 422, "valid_from: ..."},
           {"checklist empty", &read_body<periods::ChecklistStepBody>, "{}", 200,
            R"({"company_id":null,"completed":null,"marked_na":null,"notes":null})"},
           {"snapshot kept", &read_body<vat::MarkFiledBody>,
            R"({"fiscal_year":2025,"period_type":"quarter","period_number":1,"rubrieken":{"1a":5,"1b":[1]}})", 200,
            R"({"rubrieken":{"1a":5,"1b":[1]}})"},
           {"rows defaults", &read_body<vat::SuppletieRow>, R"({"rubriek":"1a","label":"l"})", 200,
            R"({"aangegeven":"","correct":"","verschil":""})"},
           {"row label needed", &read_body<vat::SuppletieRow>, R"({"rubriek":"1a"})", 422,
            "missing field `label` at line 1 column 16"},
           {"reorder item", &read_body<annual_report::ReorderBody>, R"({"items":[{"id":1,"sort_order":1},{"id":2}]})",
            422, "items[1]: missing field `sort_order`..."},
           {"section id", &read_body<annual_report::UpdateSectionBody>, R"({"id":"5"})", 422, "id: ..."},
           {"import data any", &read_body<annual_report::ConfigImportBody>, R"({"data":null})", 200,
            R"({"mode":"merge","data":null})"},
           {"import data array", &read_body<annual_report::ConfigImportBody>, R"({"data":[1,{"a":2}]})", 200,
            R"({"data":[1,{"a":2}]})"},
           {"share as number", &read_body<annual_report::CreateStakeholderBody>, R"({"name":"n","share_pct":50})", 422,
            "share_pct: invalid type: integer `50`, expected a string..."},
           {"positions differ", &read_body<annual_report::AddSectionAccountBody>, R"([null,5,"8000",null,null])", 200,
            R"({"section_id":5,"account_id":"8000"})"},
           {"positions differ", &read_body<annual_report::BulkMappingItem>, R"([5,null,"8000",null,null])", 200,
            R"({"section_id":5,"account_id":"8000"})"},
       }) {
    expect_case(c);
  }
}

// The month cases mark where the reader stops: 256 does not fit the field and is refused, while 13
// fits and is read, so a check on calendar months cannot be left to the record. In "range null"
// the key `dimension_filter` lacks the final s; it is skipped as unknown with its value 5, and the
// real list takes its empty default.
TEST(RequestRecordCases, ReportsDimensionsAndBudgets) {
  // The two members that a report definition cannot do without, lacking the outer braces so that a
  // case can add further members or set the text inside a `config`.
  const std::string rows = R"("rows":{"type":"account"},"columns":{"type":"total"})";
  for (const auto& c : std::vector<Case>{
           {"config left out", &read_body<reports::UpdatePayload>, R"({"id":"r","config":null})", 200,
            R"({"config":null})"},
           {"config null", &read_body<reports::PreviewPayload>, R"({"config":null})", 422,
            "config: invalid type: null, expected struct ReportConfig..."},
           {"report defaults", &read_body<reports::CreatePayload>, R"({"name":"n","config":{)" + rows + "}}", 200,
            R"({"report_type":"ledger","visibility":"private","chart_type":"none","pinned_dashboard":false})"},
           {"definition defaults", &read_body<reports::ReportConfig>, "{" + rows + "}", 200,
            R"({"measure":"debit_minus_credit","sort":{"by":"label","direction":"asc"},)"
            R"("insights":{"enabled":false,"percent_threshold":20.0,"amount_threshold":100.0,"top_n":5},)"
            R"("filter":{"account_range":null,"account_ids":null,"journal_ids":null,"date_range":null,)"
            R"("relation_ids":null,"dimension_filters":[]}})"},
           {"sort null", &read_body<reports::ReportConfig>, "{" + rows + R"(,"sort":null})", 422, "sort: ..."},
           {"insights enabled", &read_body<reports::InsightConfig>, R"({"enabled":true})", 200,
            R"({"enabled":true,"percent_threshold":20.0,"amount_threshold":100.0,"top_n":5})"},
           {"range of one", &read_body<reports::ReportFilter>, R"({"account_range":["1000"]})", 422,
            "account_range: invalid length 1..."},
           {"range null", &read_body<reports::ReportFilter>, R"({"account_range":null,"dimension_filter":5})", 200,
            R"({"account_range":null,"dimension_filters":[]})"},
           {"date range without to", &read_body<reports::PreviewPayload>,
            R"({"config":{)" + rows + R"(,"filter":{"date_range":{"from":"2025-01-01"}}}})", 422,
            "config.filter.date_range: missing field `to`..."},
           {"month", &read_body<analysis::UpsertBody>,
            R"({"fiscal_year":2025,"account_id":"a","month":256,"amount":"1"})", 422, "month: ..."},
           {"tag line", &read_body<analysis::TagBatchPayload>,
            R"({"tags":[{"transaction_id":1,"line_nr":1,"dimension_id":"d","value_id":"v"},)"
            R"({"transaction_id":1,"line_nr":2,"dimension_id":"d","value_id":"v"},)"
            R"({"transaction_id":1,"line_nr":"3","dimension_id":"d","value_id":"v"}]})",
            422, "tags[2].line_nr: ..."},
           {"id by position", &read_body<analysis::IdPayload>, R"(["i","c"])", 200, R"({"id":"i","company_id":"c"})"},
           {"dimension defaults", &read_body<analysis::DimensionPayload>, R"({"code":"c","name":"n"})", 200,
            R"({"sort_order":0,"active":true})"},
           {"budget month 13", &read_body<analysis::BulkItem>, R"({"account_id":"a","month":13,"amount":"1"})", 200,
            R"({"month":13,"note":null})"},
           {"budget month 256", &read_body<analysis::BulkItem>, R"({"account_id":"a","month":256,"amount":"1"})", 422,
            "month: ..."},
       }) {
    expect_case(c);
  }
}

// Besides defaults, these cases fix how a tagged record finds its variant. In "trigger type last"
// the `type` follows a member that belongs to the variant, so the reader may not depend on the tag
// coming first. For `kinds`, a key left out gives both kinds but an empty list stays empty, which
// the copy route relies on.
TEST(RequestRecordCases, IntegrationsRulesAndCompanies) {
  for (const auto& c : std::vector<Case>{
           {"confirm empty", &read_body<integrations::ConfirmBody>, "{}", 200, R"({"journal_id":null})"},
           {"suggestion left out", &read_body<integrations::UpdateBody>, "{}", 200, R"({"suggestion":null})"},
           {"issues needed", &read_body<integrations::SuggestedBooking>,
            R"({"date":"2025-01-31","description":"d","lines":[]})", 422, "missing field `issues`..."},
           {"trigger not a record", &read_body<approvals::CreateRulePayload>, R"({"name":"n","trigger":"journal"})",
            422, "trigger: ..."},
           {"trigger type last", &read_body<approvals::CreateRulePayload>,
            R"({"name":"n","trigger":{"journal_id":"MEMO","type":"journal"}})", 200,
            R"({"approver_group_id":"","mode":"","enabled":true,"sort_order":0})"},
           {"trigger without type", &read_body<approvals::CreateRulePayload>,
            R"({"name":"n","trigger":{"journal_id":"MEMO"}})", 422, "trigger: missing field `type`..."},
           {"learn rate", &read_body<documents::LearnBody>, R"({"supplier":"s","account_id":"a","vat_rate":21})", 200,
            R"({"vat_rate":21})"},
           {"learn rate too wide", &read_body<documents::LearnBody>,
            R"({"supplier":"s","account_id":"a","vat_rate":300})", 422, "vat_rate: ..."},
           {"integration defaults", &read_body<integrations::CreatePayload>,
            R"({"provider":"mollie","name":"n","credentials":{"api_key":"k"}})", 200,
            R"({"sandbox":false,"config":{},"sync_interval_minutes":15})"},
           {"credentials needed", &read_body<integrations::CreatePayload>, R"({"provider":"mollie","name":"n"})", 422,
            "missing field `credentials`..."},
           {"filter defaults", &read_body<mailbox::FilterBody>, R"({"name":"n"})", 200,
            R"({"enabled":true,"require_attachment":"any","sort_order":0})"},
           {"rule import empty", &read_body<templates::ImportBody>, R"({"data":{}})", 200,
            R"({"mode":"merge","data":{"suggestions":[],"exclusions":[]}})"},
           {"suggestion defaults", &read_body<templates::SuggestionRuleDto>,
            R"({"scope":"global","prefix":"8","section_label":"Omzet"})", 200,
            R"({"account_type":"any","priority":0})"},
           {"exclusion default", &read_body<templates::ExclusionRuleDto>,
            R"({"scope":"global","match_type":"prefix","pattern":"9"})", 200, R"({"target_scope":"pl_all"})"},
           {"copy kinds left out", &read_body<templates::CopyBody>,
            R"({"source_company_id":"a","target_company_id":"b"})", 200,
            R"({"rule_ids":[],"kinds":["suggestion","exclusion"]})"},
           {"copy kinds empty", &read_body<templates::CopyBody>,
            R"({"source_company_id":"a","target_company_id":"b","kinds":[]})", 200, R"({"kinds":[]})"},
           {"company update empty", &read_body<companies::UpdateCompanyBody>, "{}", 200,
            R"({"name":null,"tax_ident":null,"tax_registration_country":null,"street":null,"city":null,)"
            R"("postal_code":null,"country":null,"kvk_number":null})"},
           {"ids not a list", &read_body<workbench::BulkWorkflowBody>, R"({"company_ids":"a","status":"s"})", 422,
            "company_ids: ..."},
           {"mail by position", &read_body<mail::SendMonthlyPlBody>, R"([null,2025,3,"a@b.nl"])", 200,
            R"({"company_id":null,"year":2025,"month":3,"to":"a@b.nl"})"},
           {"scenario defaults", &read_body<settings::RestoreAsScenarioBody>, R"({"filename":"f"})", 200,
            R"({"password":null,"source_company_id":"default"})"},
       }) {
    expect_case(c);
  }
}

// Enumerations and tagged records take their variant names exactly; an
// unknown name is refused with the full list, in declaration order.
TEST(RequestRecordCases, VariantNames) {
  const std::string rows = R"("rows":{"type":"account"},"columns":{"type":"total"})";
  // The line ends right after the key `debit_credit`, so each case supplies the value and the
  // closing brace.
  const std::string line =
      R"({"line_nr":1,"account_id":"1","doc_ref":null,"effective_date":"2025-01-31","description":"l",)"
      R"("amount":"1","relation_id":null,"invoice_ref":null,"debit_credit":)";
  // The wording follows the number of variants: two are joined by "or", three or more follow "one
  // of". The path tells the faults apart: an unknown tag is placed at the tag itself, as in
  // `rows.type`, whereas a bad value inside a known variant is placed at the record that holds it,
  // so the last case expects `trigger` and not `trigger.amount`.
  for (const auto& c : std::vector<Case>{
           {"journal type", &read_body<core::Journal>,
            R"({"company_id":"c","id":"J","description":"d","journal_type":"memorial"})", 422,
            "journal_type: unknown variant `memorial`, expected one of `Opening`, `Purchase`, `Sales`, `Bank`, `Cash`, "
            "`Memorial`..."},
           {"account type", &read_body<core::LedgerAccount>,
            R"({"company_id":"c","id":"1","description":"d","account_type":"Profit"})", 422,
            "account_type: unknown variant `Profit`, expected `Balance` or `ProfitLoss`..."},
           {"side", &read_body<core::TransactionLine>, line + R"("Both"})", 422,
            "debit_credit: unknown variant `Both`, expected `Debit` or `Credit`..."},
           {"side as object with a value", &read_body<core::TransactionLine>, line + R"({"Credit":1}})", 422,
            "debit_credit.Credit: ..."},
           {"measure", &read_body<reports::ReportConfig>, "{" + rows + R"(,"measure":"x"})", 422,
            "measure: unknown variant `x`, expected one of `debit_minus_credit`, `credit_minus_debit`, `debit_total`, "
            "`credit_total`, `line_count`..."},
           {"sort key", &read_body<reports::SortSpec>, R"({"by":"Label"})", 422,
            "by: unknown variant `Label`, expected one of `label`, `total`, `code`..."},
           {"sort direction", &read_body<reports::SortSpec>, R"({"direction":"up"})", 422,
            "direction: unknown variant `up`, expected `asc` or `desc`..."},
           {"rows", &read_body<reports::ReportConfig>, R"({"rows":{"type":"x"},"columns":{"type":"total"}})", 422,
            "rows.type: unknown variant `x`, expected one of `account`, `account_group`, `dimension`, `journal`..."},
           {"columns", &read_body<reports::ReportConfig>, R"({"rows":{"type":"account"},"columns":{"type":"x"}})", 422,
            "columns.type: unknown variant `x`, expected one of `total`, `period`, `comparison`, "
            "`period_comparison`..."},
           {"bulk action", &read_body<bulk::BulkRequest>, R"({"action":{"type":"x"}})", 422,
            "action.type: unknown variant `x`, expected one of `move_account`, `change_vat_code`, `add_attachment`, "
            "`recompute_margin`..."},
           {"rule trigger", &read_body<approvals::CreateRulePayload>, R"({"name":"n","trigger":{"type":"x"}})", 422,
            "trigger.type: unknown variant `x`, expected one of `journal`, `amount_over`, `journal_and_amount`, "
            "`entity_change`..."},
           {"trigger field", &read_body<approvals::CreateRulePayload>,
            R"({"name":"n","trigger":{"type":"amount_over","amount":5,"side":"debit"}})", 422, "trigger: ..."},
       }) {
    expect_case(c);
  }
}

// Keys name fields exactly, after their escapes are decoded; every other
// key is skipped with its value, whatever it holds.
TEST(RequestRecordCases, KeysMatchExactly) {
  // An unknown key is skipped, but its value is still parsed: the stray comma in `[1,}` gives 400
  // at path `x`, not a body read without it. A known key given twice is refused instead of letting
  // the last one win. `{"ID":"i"}` shows both rules of matching: the key is skipped for its case,
  // and the missing `id` is then reported at the closing brace, column 10.
  for (const auto& c : std::vector<Case>{
           {"case, spaces, hyphen", &read_body<templates::RunOneBody>,
            R"({"Company_id":"a","COMPANY_ID":"b"," company_id":"c","company_id ":"d","company-id":"e","id":"i"})", 200,
            R"({"company_id":null,"id":"i"})"},
           {"required key by case", &read_body<templates::RunOneBody>, R"({"ID":"i"})", 422,
            "missing field `id` at line 1 column 10"},
           {"escaped key", &read_body<templates::RunOneBody>, R"({"company\u005fid":"c","\u0069d":"i"})", 200,
            R"({"company_id":"c","id":"i"})"},
           {"empty key", &read_body<templates::RunOneBody>, R"({"":1,"id":"i"})", 200, R"({"id":"i"})"},
           {"nested unknown", &read_body<templates::RunOneBody>,
            R"({"x":{"y":[1,{"z":[[]]}]},"id":"i","company_id":"c"})", 200, R"({"company_id":"c","id":"i"})"},
           {"order of keys", &read_body<templates::RunOneBody>, R"({"id":"i","company_id":"c"})", 200,
            R"({"company_id":"c","id":"i"})"},
           {"unknown key malformed", &read_body<templates::RunOneBody>, R"({"x":[1,},"id":"i"})", 400, "x: ..."},
           {"key twice", &read_body<templates::RunOneBody>, R"({"id":"i","id":"j"})", 422, "duplicate field `id`..."},
       }) {
    expect_case(c);
  }
}

}  // namespace
}  // namespace morvinta::request_records_test
