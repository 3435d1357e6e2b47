// The records the program keeps or answers as JSON, through the real server:
// stored documents written compact by their route ("type" first where
// tagged), read back by the route that uses them, and a damaged stored text
// giving its site's outcome; the chart-template files; the bodies read with
// key readers of their own or as tagged actions; the records written into
// answers (booking warnings, balance sheet, form descriptors, list items);
// and the error's debug form.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/api_error.hpp"
#include "core/decimal.hpp"
#include "records/body_outcomes.hpp"
#include "records/documents_fixture.hpp"
#include "modules/ledger/chart_templates.hpp"
#include "modules/settings/config_env_file.hpp"
#include "storage-sqlite/pool.hpp"
#include "support/captured_log.hpp"
#include "support/process.hpp"

using namespace morvinta;
using namespace morvinta::records_test;
namespace fs = std::filesystem;

namespace {

using body_outcomes::kUnfit;

// One request and the reply it must get; the name serves only the trace. The rows of a table run
// in order against one world, so what an accepted row stores is there for the rows after it.
struct BodyRow {
  std::string name;
  std::string method;
  std::string path;
  std::string body;
  int status;         // 0: read, and the handler answered (whatever it decided)
  std::string reply;  // the whole body of a refusal, the start of an answer
};

// Sends every row and checks it by its expected status. A 422 is compared as a whole, with kUnfit
// put in front here so that the rows hold just the part that differs; another status is compared
// by the start of the body.
void check_bodies(DocumentsWorld& w, const std::vector<BodyRow>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + ": " + row.body);
    const auto r = w.call(row.method, row.path, row.body);
    // The handler may answer 200, 400 or 404 here, because these rows are about the reader alone.
    // Both the status and the opening words are looked at, so a refusal text under another status
    // fails too.
    if (row.status == 0) {
      EXPECT_NE(r.status, 422) << r.body;
      EXPECT_FALSE(r.body.starts_with(kUnfit)) << r.body;
      continue;
    }
    EXPECT_EQ(r.status, row.status) << r.body;
    if (row.status == 422) {
      EXPECT_EQ(r.body, kUnfit + row.reply);
    } else {
      // Cutting the body to the length of the expected text leaves the rest of the answer open. A
      // body shorter than that gives a shorter string and fails the comparison, and an empty reply
      // matches whatever comes back.
      EXPECT_EQ(r.body.substr(0, row.reply.size()), row.reply);
    }
  }
}

// A world with its own directory of chart-template files. The base class is built before the
// member, so api() can already be asked for the database URL from which the directory is derived.
struct TemplateFilesWorld : DocumentsWorld {
  fs::path local = *ledger::templates_dir(api().pool().url());
  // Creates the directory when needed and replaces a file of the same name. Binary mode keeps the
  // bytes as given, which the row with a byte order mark needs, and the temporary stream closes at
  // the end of the statement, so the file is complete before the next request.
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(local);
    std::ofstream(local / name, std::ios::binary) << text;
  }
};

// The seven keys a template cannot do without, written without the outer braces so that a row can
// put further members before or after them. accounts and journals stand last, which lets a test
// cut them off and give its own.
const std::string kRequired =
    R"("schema_version":"2.0","id":"klein","name":{"nl":"Klein"},"description":{"nl":"Een kleine"},"country":"NL",)"
    R"("accounts":[],"journals":[])";

}  // namespace

// Follows a report definition from the create body to the stored text, a run and the read-back,
// then damages one stored text to see how each reading route answers.
TEST(StoredDocuments, ReportDefinition) {
  DocumentsWorld w;
  struct Row {
    std::string name;
    std::string sent;    // the member "config" of the create body
    std::string stored;  // config_json afterwards
  };
  // What the stored text holds after the measure when nothing else was sent. The last two braces
  // close insights and the definition itself, so a row adds only the part in front.
  const std::string defaults_tail =
      R"("filter":{"account_range":null,"account_ids":null,"journal_ids":null,"date_range":null,)"
      R"("relation_ids":null,"dimension_filters":[]},"sort":{"by":"label","direction":"asc"},)"
      R"("insights":{"enabled":false,"percent_threshold":20.0,"amount_threshold":100.0,"top_n":5}})";
  // The array form needs just rows and columns; the other four elements take their defaults. In
  // the third row the key is dimension_filter, without the final s, so it is ignored and
  // dimension_filters is stored empty. The same row sends the threshold 5 and gets 5.0 stored, and
  // its measure `{"line_count":null}` is stored as the plain text "line_count".
  const std::vector<Row> rows{
      {"every default", R"({"rows":{"type":"account"},"columns":{"type":"total"}})",
       R"({"rows":{"type":"account"},"columns":{"type":"total"},"measure":"debit_minus_credit",)" + defaults_tail},
      {"array form", R"([{"type":"journal"},["period","quarter"]])",
       R"({"rows":{"type":"journal"},"columns":{"type":"period","granularity":"quarter"},)"
       R"("measure":"debit_minus_credit",)" + defaults_tail},
      {"tag last, enumeration as object, filter members",
       R"({"columns":{"previous_year":2023,"current_year":2024,"type":"comparison"},)"
       R"("rows":{"level":2,"type":"account_group"},"measure":{"line_count":null},)"
       R"("filter":{"journal_ids":["MEMO"],"account_range":["4000","4999"],"dimension_filter":[1]},)"
       R"("sort":{"direction":"desc"},"insights":{"enabled":true,"percent_threshold":5,"top_n":3}})",
       R"({"rows":{"type":"account_group","level":2},)"
       R"("columns":{"type":"comparison","current_year":2024,"previous_year":2023,"include_variance":false},)"
       R"("measure":"line_count","filter":{"account_range":["4000","4999"],"account_ids":null,)"
       R"("journal_ids":["MEMO"],"date_range":null,"relation_ids":null,"dimension_filters":[]},)"
       R"("sort":{"by":"label","direction":"desc"},)"
       R"("insights":{"enabled":true,"percent_threshold":5.0,"amount_threshold":100.0,"top_n":3}})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The definition is spliced in as text instead of being built as Json, so the member order and
    // the spelling of numbers reach the server just as the row has them.
    const auto created = w.call("POST", "/api/v1/custom-reports/create",
                                R"({"name":"Rapport","pinned_dashboard":true,"config":)" + row.sent + "}");
    ASSERT_EQ(created.status, 200) << created.body;
    const std::string id = body_of(created)["id"];
    // Compares the stored text byte for byte, which fixes the order of the members, the nulls that
    // are kept and the form of numbers such as 20.0.
    EXPECT_EQ(w.text("SELECT config_json FROM saved_reports WHERE id = ?1", {id}), row.stored);
    const auto run = w.post("/api/v1/custom-reports/run", Json{{"id", id}});
    EXPECT_EQ(run.status, 200) << run.body;
    EXPECT_EQ(body_of(w.get("/api/v1/custom-reports/get?id=" + id))["config"].dump(), row.stored);
    // Every report here is pinned to the dashboard. Without this delete the dashboard check
    // further down would meet reports that are neither the good nor the bad one.
    w.exec("DELETE FROM saved_reports WHERE id = ?1", {id});
  }

  // A stored text that no longer reads: run refuses with the reader's
  // message, the dashboard shows the error in place of that report alone.
  const auto good = body_of(w.call("POST", "/api/v1/custom-reports/create",
                                   R"({"name":"Goed","pinned_dashboard":true,"config":)" + rows[0].sent + "}"))["id"];
  const std::string bad = body_of(w.call("POST", "/api/v1/custom-reports/create",
                                         R"({"name":"Kapot","pinned_dashboard":true,"config":)" + rows[0].sent + "}"))["id"];
  // The text is put in by SQL because the create route refuses a definition without rows. It is
  // valid JSON, so what goes wrong is the missing field, reported at column 2, the closing brace
  // of `{}`.
  w.exec("UPDATE saved_reports SET config_json = '{}' WHERE id = ?1", {bad});
  const auto run = w.post("/api/v1/custom-reports/run", Json{{"id", bad}});
  EXPECT_EQ(run.status, 400);
  EXPECT_EQ(body_of(run)["error"], "config JSON: missing field `rows` at line 1 column 2") << run.body;
  // The list holds four entries: the bad id, the good id behind an encoded space, an empty one and
  // an id that does not exist. Two items must come back, in the order asked for, so the space is
  // trimmed and the last two entries are passed over without an error.
  const auto chosen = w.get("/api/v1/custom-reports/dashboard-data?ids=" + bad + ",%20" + good.get<std::string>() +
                            ",,missing");
  ASSERT_EQ(chosen.status, 200) << chosen.body;
  const Json chosen_items = body_of(chosen)["items"];
  ASSERT_EQ(chosen_items.size(), 2u) << chosen.body;
  EXPECT_EQ(chosen_items[0]["id"], bad);
  EXPECT_EQ(chosen_items[0]["error"], "config JSON parse: missing field `rows` at line 1 column 2");
  EXPECT_EQ(chosen_items[1]["id"], good);
  EXPECT_TRUE(chosen_items[1].contains("result"));
  const auto dashboard = w.get("/api/v1/custom-reports/dashboard");
  ASSERT_EQ(dashboard.status, 200) << dashboard.body;
  // Copied into a named value, so the loop does not depend on how long the result of body_of
  // lives. Items are told apart by id, because this check makes no claim about their order.
  const Json item_list = body_of(dashboard)["items"];
  for (const auto& item : item_list) {
    if (item["id"] == bad) {
      EXPECT_EQ(item["error"], "config JSON parse: missing field `rows` at line 1 column 2");
      EXPECT_FALSE(item.contains("result"));
    } else {
      EXPECT_EQ(item["id"], good);
      EXPECT_TRUE(item.contains("result")) << item.dump();
    }
  }
}

namespace {

// A second member of "default"'s Boekhouder group, who decides what the
// administrator asked; rules of "default" name that group.
struct ApprovalWorld : DocumentsWorld {
  std::string approver = api().add_user("approver", {{"default", "Boekhouder"}});
  std::string group = text("SELECT id FROM groups WHERE company_id = 'default' AND name = 'Boekhouder'");

  // Creates a rule whose trigger is raw JSON text, so a test can send array forms, odd member
  // orders and values of the wrong type. The group id and the mode go in unescaped and must be
  // plain text.
  HttpResult add_rule(const std::string& trigger, const std::string& mode = "hard") {
    return call("POST", "/api/v1/approvals/rules/create",
                R"({"name":"Regel","approver_group_id":")" + group + R"(","mode":")" + mode + R"(","trigger":)" +
                    trigger + "}");
  }
  // Finds the approval request that belongs to the pending change and approves it in the name of
  // the second user. The change must still have its request, as the id comes straight from the
  // table.
  HttpResult approve(const std::string& pending_change_id) {
    const auto request = text("SELECT id FROM approval_requests WHERE pending_change_id = ?1", {pending_change_id});
    // The client is used directly, with headers made from the approver's session. The lambda is
    // called on the spot because emplace does not return the header list and so could not be
    // passed as the argument.
    return api().client().request("POST", "/api/v1/approvals/decide",
                                  Json{{"id", request}, {"decision", "approve"}}.dump(),
                                  [&] {
                                    auto h = api().session_headers(approver);
                                    h.emplace("Content-Type", "application/json");
                                    return h;
                                  }());
  }
};

}  // namespace

// Checks how the trigger of an approval rule is read, stored and shown, and what a stored trigger
// that no longer reads does to the rule's effect.
TEST(StoredDocuments, RuleTrigger) {
  ApprovalWorld w;
  // Each pair is the trigger as sent and as stored. The type moves to the front and the members
  // follow in a fixed order; the journal_id sent with amount_over is no member of that kind and is
  // dropped. In the array form the tag comes first and the fields after it, so "INKOOP" becomes
  // journal_id.
  const std::vector<std::pair<std::string, std::string>> rows{
      {R"({"journal_id":"MEMO","type":"journal"})", R"({"type":"journal","journal_id":"MEMO"})"},
      {R"({"side":"debit","type":"amount_over","amount":"500","journal_id":"MEMO"})",
       R"({"type":"amount_over","amount":"500","side":"debit"})"},
      {R"(["journal_and_amount","INKOOP","1250.50","credit"])",
       R"({"type":"journal_and_amount","journal_id":"INKOOP","amount":"1250.50","side":"credit"})"},
      {R"({"type":"entity_change","entity_type":"ledger_account","operation":"any"})",
       R"({"type":"entity_change","entity_type":"ledger_account","operation":"any"})"},
  };
  for (const auto& [sent, stored] : rows) {
    SCOPED_TRACE(sent);
    const auto r = w.add_rule(sent);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string id = body_of(r)["id"];
    EXPECT_EQ(w.text("SELECT trigger_json FROM approval_rules WHERE id = ?1", {id}), stored);
    // The list holds the rules of the earlier rounds as well, so the one just made is picked by
    // its id before its trigger is compared.
    const Json rule_list = body_of(w.get("/api/v1/approvals/rules"))["items"];
    for (const auto& rule : rule_list) {
      if (rule["id"] == id) {
        EXPECT_EQ(rule["trigger"].dump(), stored);
      }
    }
  }

  // Refused triggers refuse the body; nothing is stored.
  const std::vector<std::pair<std::string, std::string>> refusals{
      {R"({"type":"amount_over","amount":5000,"side":"debit"})",
       "trigger: invalid type: integer `5000`, expected a Decimal type representing a fixed-point number"},
      {R"({"type":"Journal","journal_id":"MEMO"})",
       "trigger.type: unknown variant `Journal`, expected one of `journal`, `amount_over`, `journal_and_amount`, "
       "`entity_change`"},
      {R"({"type":"amount_over","amount":"abc"})",
       "trigger: invalid value: string \"abc\", expected a Decimal type representing a fixed-point number"},
      {R"(["amount_over","5"])", "trigger: invalid length 1, expected struct variant RuleTrigger::AmountOver with 2 elements"},
      {R"({})", "trigger: missing field `type`"},
  };
  // The accepted rules from above are still stored, so the count is taken here and compared after
  // the refusals instead of being expected as zero.
  const auto before = w.text("SELECT COUNT(*) FROM approval_rules");
  for (const auto& [sent, message] : refusals) {
    SCOPED_TRACE(sent);
    const auto r = w.add_rule(sent);
    EXPECT_EQ(r.status, 422);
    // Searches for the message inside the body, which leaves the general opening words and the
    // position at the end unchecked.
    EXPECT_NE(r.body.find(message), std::string::npos) << r.body;
  }
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM approval_rules"), before);

  // The rule on ledger accounts holds a new account; once its stored
  // trigger no longer reads, the rule selects nothing and the account is
  // created at once.
  w.exec("DELETE FROM approval_rules");
  const std::string rule = body_of(w.add_rule(rows[3].first))["id"];
  // Asks for a new account through the route, so the rules are applied. Only the id differs
  // between the two calls, which makes the changed trigger the one thing that can explain a
  // different status.
  const auto account = [&](const std::string& id) {
    return w.post("/api/v1/ledger/",
                  Json{{"company_id", "default"}, {"id", id}, {"description", "Omzet"}, {"account_type", "ProfitLoss"},
                       {"category", nullptr}, {"rgs_code", nullptr}});
  };
  EXPECT_EQ(body_of(account("8000"))["status"], "pending_approval");
  // The number 5 is valid JSON but no operation name, so the text parses and still does not fit
  // the trigger.
  w.exec(R"(UPDATE approval_rules SET trigger_json = '{"type":"entity_change","entity_type":"ledger_account","operation":5}' WHERE id = ?1)",
         {rule});
  EXPECT_EQ(body_of(account("8001"))["status"], "created");
  // The reply alone could say "created" without a row behind it, so the table is asked too.
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'default' AND id = '8001'"), "1");
}

// A held company update is stored as sent and tidied up only when it is carried out. The second
// half shows that a payload which no longer reads changes nothing in the company.
TEST(StoredDocuments, CompanyChangePayload) {
  ApprovalWorld w;
  ASSERT_EQ(w.add_rule(R"({"type":"entity_change","entity_type":"company","operation":"update"})").status, 200);
  // Gives each column a known value first, so that afterwards a value that was kept, one that was
  // cleared and one that was replaced can be told apart.
  w.exec("UPDATE companies SET name = 'Acme BV', city = 'Ede', country = 'NL', street = 'Dorpsstraat 1' "
         "WHERE id = 'acme'");
  // Leaves out the name and sends blanks for street and country, three cases that end differently
  // once the change is applied.
  const auto held = w.call("PUT", "/api/v1/companies/acme",
                           R"({"city":"  Utrecht ","street":"   ","country":"   ","kvk_number":" 12345678 "})");
  ASSERT_EQ(held.status, 200) << held.body;
  ASSERT_EQ(body_of(held)["status"], "pending_approval") << held.body;
  const std::string change = body_of(held)["pending_change_id"];
  // The payload keeps the spaces around the values. A name that was not sent is stored as an empty
  // text, while the other members that were not sent are stored as null.
  EXPECT_EQ(w.text("SELECT payload_json FROM pending_changes WHERE id = ?1", {change}),
            R"({"id":"acme","name":"","tax_ident":null,"tax_registration_country":null,"street":"   ",)"
            R"("city":"  Utrecht ","postal_code":null,"country":"   ","kvk_number":" 12345678 "})");
  const auto decided = w.approve(change);
  EXPECT_EQ(decided.body, R"({"status":"approved","change_status":"applied"})");
  // Applying the change trims the values. The city becomes "Utrecht", the blank street becomes
  // NULL, and the blank country and the empty name leave "NL" and "Acme BV" in place. IFNULL is
  // needed because joining a NULL would make the whole text NULL.
  EXPECT_EQ(w.text("SELECT name || '|' || IFNULL(street, '<null>') || '|' || city || '|' || country "
                   "FROM companies WHERE id = 'acme'"),
            "Acme BV|<null>|Utrecht|NL");
  // The kvk_number is looked up among the company's settings, not in the companies table, and has
  // lost its surrounding spaces.
  EXPECT_EQ(w.text("SELECT value FROM settings WHERE company_id = 'acme' AND key = 'company_kvk'"), "12345678");

  // A stored payload that no longer reads: the change is rejected with the
  // reader's message and nothing of it is carried out.
  const auto again = body_of(w.call("PUT", "/api/v1/companies/acme", R"({"name":"Nieuw"})"));
  const std::string second = again["pending_change_id"];
  // The text `{"id":"acme"}` is 13 characters long, and the missing name is noticed at its closing
  // brace, hence column 13 in the reason below.
  w.exec(R"(UPDATE pending_changes SET payload_json = '{"id":"acme"}' WHERE id = ?1)", {second});
  // The reply to the approval is not looked at; the outcome is read from the row of the change,
  // which ends as rejected although the approver said yes.
  w.approve(second);
  EXPECT_EQ(w.text("SELECT status || '|' || decision_reason FROM pending_changes WHERE id = ?1", {second}),
            "rejected|payload: missing field `name` at line 1 column 13");
  EXPECT_EQ(w.text("SELECT name FROM companies WHERE id = 'acme'"), "Acme BV");
}

// Covers the lines of a booking template: the text written on saving, the refusals, what a run
// makes of damaged text and what the read route shows of it.
TEST(StoredDocuments, TemplateLines) {
  DocumentsWorld w;
  w.add_journal("MEMO");
  w.add_account("4000");
  w.add_account("1000", "Balance");
  // The lines go in as raw JSON text, so array forms and members in an odd order arrive as
  // written.
  const auto save = [&](const std::string& id, const std::string& lines) {
    return w.call("POST", "/api/v1/templates",
                  R"({"id":")" + id + R"(","company_id":"default","name":"Huur","journal_id":"MEMO","lines":)" + lines +
                      "}");
  };
  const auto stored = [&](const std::string& id) {
    return w.text("SELECT lines FROM booking_templates WHERE id = ?1", {id});
  };
  const auto run = [&](const std::string& id) { return w.post("/api/v1/templates/run-one", Json{{"id", id}}); };

  // Written compact with all five keys, nulls kept; the array form of a line
  // needs all five elements.
  ASSERT_EQ(save("t1", R"([{"relation_id":null,"debit_credit":"Debit","description":"Huur","account_id":"4000",)"
                       R"("amount":"12.50","extra":1},["1000","Bank","12.50","Credit",null],)"
                       R"({"account_id":"1000","description":"Nul","debit_credit":"Credit"}])")
                .status,
            200);
  EXPECT_EQ(stored("t1"),
            R"([{"account_id":"4000","description":"Huur","amount":"12.50","debit_credit":"Debit","relation_id":null},)"
            R"({"account_id":"1000","description":"Bank","amount":"12.50","debit_credit":"Credit","relation_id":null},)"
            R"({"account_id":"1000","description":"Nul","amount":null,"debit_credit":"Credit","relation_id":null}])");
  // An object may leave out relation_id, as the line "Nul" above does, but in the array form the
  // fifth element has to be there even when it is null.
  const auto short_line = save("t2", R"([["1000","Bank",null,"Credit"]])");
  EXPECT_EQ(short_line.status, 422);
  EXPECT_NE(short_line.body.find("lines[0]: invalid length 4, expected struct TemplateLine with 5 elements"),
            std::string::npos)
      << short_line.body;
  const auto number = save("t2", R"([{"account_id":"1000","description":"x","amount":5,"debit_credit":"Debit"}])");
  EXPECT_EQ(number.status, 422);
  // Both refused saves used the id t2, so one look covers the array that was too short and the
  // amount given as a number.
  EXPECT_EQ(stored("t2"), "<none>");

  // A side that only a booking takes is refused when saved, as a run would
  // refuse it; stored texts that no longer read: each booking is refused and
  // nothing is booked.
  const auto side = save("t3", R"([{"account_id":"4000","description":"x","amount":"1","debit_credit":"debit"}])");
  EXPECT_EQ(side.status, 400);
  EXPECT_EQ(body_of(side)["error"], "invalid debit_credit 'debit' in template t3");
  EXPECT_EQ(stored("t3"), "<none>");
  // Four kinds of damage: an object where a list is expected, a key given twice, a second document
  // after the first, and a line without its description. The second and third would pass a reader
  // that takes the last value or stops at the end of the first document.
  const std::vector<std::string> damaged{
      R"({"account_id":"4000"})",
      R"([{"account_id":"4000","description":"x","debit_credit":"Debit","amount":"1","amount":"2"}])",
      R"([{"account_id":"4000","description":"x","debit_credit":"Debit"}] [])",
      R"([{"account_id":"4000","debit_credit":"Debit"}])",
  };
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    // Written by SQL, since the save route would not store such lines. All rounds use the saved
    // template t1, so its other columns stay good and only the lines differ.
    w.exec("UPDATE booking_templates SET lines = ?1 WHERE id = 't1'", {text});
    const auto r = run("t1");
    // The caller's request is in order and the stored data is not, hence a 500 with the storage
    // key instead of a 400.
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(body_of(r)["error_key"], "error.storage");
  }
  // Counted once after all the rounds, so a booking left behind by one of the four runs would show
  // here.
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM transactions"), "0");

  // The template routes show whatever JSON the stored text holds, null for
  // a text that is none.
  for (const auto& [text, shown] : std::vector<std::pair<std::string, std::string>>{
           {R"({"b":1,"a":[2]})", R"({"b":1,"a":[2]})"}, {"[] []", "null"}, {"nicht", "null"}}) {
    SCOPED_TRACE(text);
    w.exec("UPDATE booking_templates SET lines = ?1 WHERE id = 't1'", {text});
    const auto got = w.get("/api/v1/templates/get?id=t1");
    ASSERT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(body_of(got)["lines"].dump(), shown);
  }

  // The stored text read back books its lines.
  w.exec("UPDATE booking_templates SET lines = ?1 WHERE id = 't1'",
         {R"([{"account_id":"4000","description":"Huur","amount":"12.50","debit_credit":"Debit","relation_id":null},)"
          R"(["1000","Bank","12.50","Credit",null]])"});
  const auto booked = run("t1");
  ASSERT_EQ(booked.status, 200) << booked.body;
  // The inner query puts the lines in order before group_concat joins them. The amounts must come
  // out as "12.50", with the final zero they were stored with.
  EXPECT_EQ(w.text("SELECT group_concat(account_id || ' ' || amount || ' ' || debit_credit, ', ') FROM "
                   "(SELECT * FROM transaction_lines ORDER BY line_nr)"),
            "4000 12.50 Debit, 1000 12.50 Credit");
}

// Follows the suggested booking of an imported payment from the draft update to the stored text
// and on to the confirmed transaction.
TEST(StoredDocuments, SuggestedBooking) {
  DocumentsWorld w;
  w.add_journal("MEMO");
  // The relation the suggested line names.
  w.exec("INSERT INTO relations (company_id, id, name) VALUES ('default', 'R1', 'Klant')");
  w.add_account("1100", "Balance");
  w.add_account("8000");
  // The drafts below belong to this integration, and MEMO is the journal it names for its
  // bookings.
  const auto integration = w.post("/api/v1/integrations", Json{{"provider", "mollie"},
                                                               {"name", "Webshop"},
                                                               {"sandbox", true},
                                                               {"credentials", {{"api_key", "test_abc"}}},
                                                               {"sync_journal_id", "MEMO"}});
  // Stops the test here when it fails, as the id read next would be of no use to the rest.
  ASSERT_EQ(integration.status, 200) << integration.body;
  const std::string integration_id = body_of(integration)["id"];
  // Inserts an event that waits for review and has no suggestion yet. The id serves as the
  // external id as well, through the repeated ?1, so two drafts do not share either of them.
  const auto add_draft = [&](const std::string& id) {
    w.exec("INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
           "payload_json, processed_at, match_reasons_json, suggested_lines_json, match_status) VALUES (?1, ?2, "
           "'default', 'mollie', ?1, 'payment.paid', '{}', '2025-03-01T10:00:00+00:00', '[]', NULL, 'pending_review')",
           {id, integration_id});
  };
  const auto stored = [&](const std::string& id) {
    return w.text("SELECT suggested_lines_json FROM integration_events WHERE id = ?1", {id});
  };
  // Sends the suggestion as raw text inside the body, so numbers, missing members and array forms
  // are the reader's to judge.
  const auto update = [&](const std::string& id, const std::string& suggestion) {
    return w.call("POST", "/api/v1/integrations/drafts/update?id=" + id, R"({"suggestion":)" + suggestion + "}");
  };
  const auto confirm = [&](const std::string& id) {
    return w.call("POST", "/api/v1/integrations/drafts/confirm?id=" + id, "{}");
  };

  // Written compact: a line's optional members only when present, amounts
  // with their scale, an exponent read as its plain value.
  add_draft("d1");
  // The first line is an object with a null relation_id, which is left out of the stored text
  // instead of being kept as null. The second is an array of six, whose last two elements become
  // relation_id and matched_transaction_id. The amount "1.21e2" is stored as "121", while "121.00"
  // keeps its two decimals.
  ASSERT_EQ(update("d1", R"({"issues":[],"lines":[)"
                         R"({"relation_id":null,"debit":"121.00","credit":"0","description":"bank","account_id":"1100"},)"
                         R"(["8000","0","1.21e2","omzet","R1","inv-7"]],"description":"Betaling","date":"2025-03-14"})")
                .status,
            200);
  const std::string written =
      R"({"date":"2025-03-14","description":"Betaling","lines":[)"
      R"({"account_id":"1100","debit":"121.00","credit":"0","description":"bank"},)"
      R"({"account_id":"8000","debit":"0","credit":"121","description":"omzet","relation_id":"R1",)"
      R"("matched_transaction_id":"inv-7"}],"issues":[]})";
  EXPECT_EQ(stored("d1"), written);
  // An amount must be text here too, and issues has to be sent even when the list is empty. A line
  // in array form needs all six elements, although the two optional ones may be absent in object
  // form.
  const std::vector<std::pair<std::string, std::string>> refusals{
      {R"({"date":"2025-03-14","description":"x","lines":[{"account_id":"1","debit":5,"credit":"0","description":"d"}],"issues":[]})",
       "invalid type: integer `5`, expected a Decimal type representing a fixed-point number"},
      {R"({"date":"2025-03-14","description":"x","lines":[]})", "suggestion: missing field `issues`"},
      {R"(["2025-03-14","x",[["1","1","0","d"]],[]])", "invalid length 4, expected struct SuggestedLine with 6 elements"},
  };
  for (const auto& [sent, message] : refusals) {
    SCOPED_TRACE(sent);
    const auto r = update("d1", sent);
    EXPECT_EQ(r.status, 422);
    EXPECT_NE(r.body.find(message), std::string::npos) << r.body;
  }
  // The text of the first update must still be there, so a refused update leaves the earlier
  // suggestion alone.
  EXPECT_EQ(stored("d1"), written);

  // The drafts list shows the stored text as it is; a stored text that no
  // longer reads is no suggestion, and its confirmation is refused.
  add_draft("d2");
  // An empty object, a suggestion without issues, and a complete suggestion followed by a second
  // document.
  const std::vector<std::string> damaged{"{}", R"({"date":"2025-03-14","description":"x","lines":[]})",
                                         R"({"date":"2025-03-14","description":"x","lines":[],"issues":[]} {})"};
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    w.exec("UPDATE integration_events SET suggested_lines_json = ?1 WHERE id = 'd2'", {text});
    const auto r = confirm("d2");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(body_of(r)["error_key"], "error.integrations.config");
    // The draft stays open for review after each refusal, which also lets the next round try the
    // same draft again.
    EXPECT_EQ(w.text("SELECT match_status FROM integration_events WHERE id = 'd2'"), "pending_review");
  }
  // Text that is valid JSON but has nothing of a suggestion in it, with "b" before "a" to show
  // that the list route keeps the stored order.
  w.exec("UPDATE integration_events SET suggested_lines_json = '{\"b\":1,\"a\":[2]}' WHERE id = 'd2'");
  const Json item_list = body_of(w.get("/api/v1/integrations/drafts"))["items"];
  for (const auto& item : item_list) {
    if (item["id"] == "d2") {
      EXPECT_EQ(item["suggestion"].dump(), R"({"b":1,"a":[2]})");
    }
  }

  // The stored text read back is booked as written.
  const auto booked = confirm("d1");
  ASSERT_EQ(booked.status, 200) << booked.body;
  // Each line becomes one amount with a side, taken from whichever of debit and credit is not
  // zero. The amounts 121.00 and 121 differ in scale but balance, and matched_transaction_id ends
  // up as the invoice_ref. IFNULL gives "-" for the line without one, as a NULL would drop that
  // line from the joined text.
  EXPECT_EQ(w.text("SELECT group_concat(account_id || ' ' || amount || ' ' || debit_credit || ' ' || "
                   "IFNULL(invoice_ref, '-'), ', ') FROM (SELECT * FROM transaction_lines ORDER BY line_nr)"),
            "1100 121.00 Debit -, 8000 121 Credit inv-7");
}

// The definition as a body member: what the reader refuses, and the check
// that runs before anything is stored or run, first failure only.
TEST(StoredDocuments, ReportDefinitionReadAndChecked) {
  DocumentsWorld w;
  // The two members a definition needs, in their plainest form, so that a row shows mainly the
  // member it is about.
  const std::string rows = R"("rows":{"type":"account"})";
  const std::string total = R"("columns":{"type":"total"})";
  // One definition, the status it must get and the text to look for, whose meaning depends on the
  // status: part of the message for 422, the exact error key for 400, nothing for 200.
  struct Row {
    std::string config;
    int status;
    std::string error;  // the refusal text, or the check's key
  };
  // The body puts 10 characters before the definition, so `[]` ends at column 12. Level 256 does
  // not get past the reader, while level 6 does and is refused by the check. Where two things are
  // wrong, the first check decides: the level before the account range, the date range before the
  // account range, the percentage before the amount. With insights switched off, a threshold of -1
  // and a top_n of 0 are accepted.
  const std::vector<Row> table{
      {"[]", 422, "config: invalid length 0, expected struct ReportConfig with 6 elements at line 1 column 12"},
      {R"([{"type":"account"}])", 422,
       "config: invalid length 1, expected struct ReportConfig with 6 elements at line 1 column 30"},
      {"{" + rows + "," + total + R"(,"filter":null})", 422, "config.filter: invalid type: null"},
      {"{" + rows + "," + total + R"(,"filter":{"dimension_filters":null}})", 422,
       "config.filter.dimension_filters: invalid type: null"},
      {"{" + rows + R"(,"columns":{"type":"period","granularity":"week"}})", 422,
       "config.columns: unknown variant `week`, expected one of `month`, `quarter`, `year`"},
      {"{" + rows + R"(,"columns":{"type":"comparison","current_year":2024}})", 422,
       "config.columns: missing field `previous_year`"},
      {R"({"rows":{"type":"account_group","level":256},)" + total + "}", 422, "config.rows: invalid value: integer `256`"},
      {"{" + rows + "," + total + R"(,"filter":{"account_range":["4000"]}})", 422,
       "config.filter.account_range: invalid length 1, expected a tuple of size 2"},
      {"{" + rows + "," + total + R"(,"filter":{"date_range":{"from":"2024-01-01"}}})", 422,
       "config.filter.date_range: missing field `to`"},
      {"{" + rows + "," + total + R"(,"insights":{"top_n":2.5}})", 422, "config.insights.top_n: invalid type: floating point `2.5`"},
      {R"({"rows":{"type":"account_group","level":6},)" + total + R"(,"filter":{"account_range":["","1"]}})", 400,
       "error.report.invalid_account_group_level"},
      {R"({"rows":{"type":"dimension","dimension_id":"   "},)" + total + "}", 400, "error.report.empty_dimension_id"},
      {"{" + rows + "," + total + R"(,"filter":{"account_range":[" ","1"],"date_range":{"from":"2024-01-01","to":""}}})",
       400, "error.report.invalid_date_range"},
      {"{" + rows + "," + total + R"(,"filter":{"dimension_filters":[{"dimension_id":"d","value_ids":[]}]}})", 400,
       "error.report.invalid_dimension_filter"},
      {"{" + rows + R"(,"columns":{"type":"comparison","current_year":1800,"previous_year":1800}})", 400,
       "error.report.comparison_years_equal"},
      {"{" + rows + R"(,"columns":["period_comparison","year",2024,1899]})", 400, "error.report.invalid_comparison_year"},
      {"{" + rows + "," + total + R"(,"insights":{"enabled":true,"percent_threshold":-0.5,"amount_threshold":-1}})", 400,
       "error.report.insight_percent_negative"},
      {"{" + rows + "," + total + R"(,"insights":{"enabled":false,"percent_threshold":-1,"top_n":0}})", 200, ""},
      {"{" + rows + "," + total + R"(,"insights":{"enabled":true,"top_n":0}})", 400, "error.report.insight_top_n_zero"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.config);
    // Preview takes the definition itself in the body, so a refused row leaves nothing to clean up
    // between the rounds.
    const auto r = w.call("POST", "/api/v1/custom-reports/preview", R"({"config":)" + row.config + "}");
    EXPECT_EQ(r.status, row.status) << r.body;
    // Most of the expected 422 texts stop before the position, so they are searched for. The keys
    // of the 400 rows are compared as a whole, which is what shows that the earlier check won.
    if (row.status == 422) {
      EXPECT_NE(r.body.find(row.error), std::string::npos) << r.body;
    } else if (row.status == 400) {
      EXPECT_EQ(body_of(r)["error_key"], row.error) << r.body;
    }
  }
}

// Reads a template file through the route and compares the answer as exact text, so the order of
// keys and the members left out are both fixed.
TEST(ChartDocuments, ALocalTemplateReadAndWrittenBack) {
  TemplateFilesWorld w;
  // An empty written text means the file must not be served at all.
  struct Row {
    std::string name;
    std::string file;
    std::string written;
  };
  // branches and default_widgets are written as empty lists when absent, while extends, icon and
  // other unset members are left out. The second row drops "later", "rgs" and the "es" description
  // as undeclared, and reads `["Kas"]` as the nl text. It uses kRequired up to the accounts, so
  // that accounts and journals do not stand twice in the file. The third row has six of the twelve
  // elements and is not served.
  const std::vector<Row> rows{
      {"the seven required keys", "{" + kRequired + "}",
       R"({"schema_version":"2.0","id":"klein","name":{"nl":"Klein"},"description":{"nl":"Een kleine"},)"
       R"("country":"NL","branches":[],"accounts":[],"journals":[],"default_widgets":[]})"},
      {"undeclared keys at every level, nulls and the array forms",
       R"({"extends":null,"icon":null,"later":{"x":[1]},"tax_year_min":3000,)"
       R"("accounts":[{"id":"8000","description":{"nl":"Omzet","es":"Ventas","de":null},"account_type":"Asset",)"
       R"("default_vat_code":null,"category":"Omzet","rgs":"x"},["1000",["Kas"],"Balance"]],)"
       R"("journals":[["MEMO","Memoriaal","Memorial"]],"branches":["a"],)" +
           kRequired.substr(0, kRequired.find(",\"accounts\"")) + "}",
       R"({"schema_version":"2.0","id":"klein","name":{"nl":"Klein"},"description":{"nl":"Een kleine"},)"
       R"("country":"NL","tax_year_min":3000,"branches":["a"],)"
       R"("accounts":[{"id":"8000","description":{"nl":"Omzet"},"account_type":"Asset","category":"Omzet"},)"
       R"({"id":"1000","description":{"nl":"Kas"},"account_type":"Balance"}],)"
       R"("journals":[{"id":"MEMO","description":"Memoriaal","journal_type":"Memorial"}],"default_widgets":[]})"},
      {"an array-form document of the first six fields",
       R"(["1.0","klein",{"nl":"Klein"},["Een kleine","Small"],"*","NL"])",
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row overwrites the same file under a server that keeps running, so the expected
    // answers hold only if the file is read again for each request.
    w.write("klein.json", row.file);
    const auto r = w.get("/api/v1/coa-templates/klein");
    if (row.written.empty()) {
      EXPECT_EQ(r.status, 404) << r.body;
    } else {
      ASSERT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(r.body, row.written);
    }
  }
}

// Puts eight unreadable files in the directory and asks for the list once. The list must still
// come, and each file must have its own warning with the reader's message.
TEST(ChartDocuments, FilesThatDoNotReadAreLeftOut) {
  TemplateFilesWorld w;
  // Has to be there before the list is requested, since the warnings are written while the files
  // are read.
  harness::CapturedLog log;
  struct Row {
    std::string file;
    std::string text;
    std::string error;  // the reader's message in the warning
  };
  // short.json has four elements but is reported as length 5: the fifth may be absent, so the
  // sixth is the first one that is missed. The byte order mark is not skipped and already fails at
  // column 1. Some texts stop before the position, such as that of two.json, whose column would
  // change with the length of kRequired.
  const std::vector<Row> rows{
      {"no-country.json", R"({"schema_version":"1.0","id":"x1","name":{"nl":"X"},"description":{"nl":"X"},)"
                          R"("accounts":[],"journals":[]})",
       "missing field `country` at line 1 column 105"},
      {"branches-null.json", "{" + kRequired + R"(,"branches":null})", "branches: invalid type: null, expected a sequence"},
      {"year-text.json", "{" + kRequired + R"(,"tax_year_min":"2024"})", "tax_year_min: invalid type: string \"2024\", expected i32"},
      {"name-text.json", R"({"name":"X"})", "name: invalid type: string \"X\", expected struct I18nString"},
      {"en-only.json", R"({"name":{"en":"X"}})", "name: missing field `nl`"},
      {"short.json", R"(["1.0","x",{"nl":"X"},{"nl":"X"}])",
       "invalid length 5, expected struct Template with 12 elements at line 1 column 33"},
      {"two.json", "{" + kRequired + "} {}", "trailing characters at line 1 column"},
      {"bom.json", "\xEF\xBB\xBF{" + kRequired + "}", "expected value at line 1 column 1"},
  };
  for (const auto& row : rows) w.write(row.file, row.text);
  const auto r = w.get("/api/v1/coa-templates");
  ASSERT_EQ(r.status, 200) << r.body;
  // Ten templates are listed with none of the eight local files among them, so one bad file does
  // not empty the list. A change in the number of templates that come from elsewhere has to be
  // followed here.
  EXPECT_EQ(body_of(r)["items"].size(), 10u);
  const std::string text = log.text();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    // The full path is part of the searched text, so each warning is tied to its own file,
    // whatever the order in which the files were read.
    const std::string head = "local template " + (w.local / row.file).string() + " parse error: ";
    const auto at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    // The message must start right after the heading. Only its own length is compared, because
    // more of the message and other log lines can follow.
    EXPECT_EQ(text.substr(at + head.size(), row.error.size()), row.error) << text.substr(at, 300);
  }
}

// Shows how two records treat keys in another case, keys with a space and keys given twice, as
// well as the array form.
TEST(ReplyRecords, KeyReadersOfTheProviderAndCompanyBodies) {
  DocumentsWorld w;
  // Five members without the braces and without the name, 112 characters in all, so a row can add
  // its own name members after them.
  const std::string provider =
      R"("id":"kc","enabled":true,"issuer_url":"https://id.example.com","client_id":"morvinta","client_secret":"__KEEP__")";
  // With the opening brace the shared members take 113 characters. The repeated name is reported
  // where its second key ends, at column 131, but a missing name only at the closing brace, at
  // column 144. The company record needs all eight elements as an array, whereas `{}` is accepted,
  // since each member may be absent. The row with "__KEEP__" is read and then refused by the
  // handler, as there is no stored secret to keep.
  check_bodies(
      w, {
             {"SaveProviderBody", "POST", "/api/v1/oauth/providers", "[]", 422,
              "invalid length 0, expected struct SaveProviderBody with 9 elements at line 1 column 2"},
             {"SaveProviderBody", "POST", "/api/v1/oauth/providers", "{}", 422, "missing field `id` at line 1 column 2"},
             {"SaveProviderBody, a key in another case is no field", "POST", "/api/v1/oauth/providers",
              "{" + provider + R"(,"Name":"Keycloak","name ":"x"})", 422, "missing field `name` at line 1 column 144"},
             {"SaveProviderBody, a field given twice", "POST", "/api/v1/oauth/providers",
              "{" + provider + R"(,"name":"a","name":"b"})", 422, "duplicate field `name` at line 1 column 131"},
             {"SaveProviderBody, keep a secret never stored", "POST", "/api/v1/oauth/providers",
              "{" + provider + R"(,"name":"Keycloak","scopes":""})", 400,
              R"({"error":"error.oauth.provider_needs_secret")"},
             {"UpdateCompanyBody", "PUT", "/api/v1/companies/acme", "[]", 422,
              "invalid length 0, expected struct UpdateCompanyBody with 8 elements at line 1 column 2"},
             {"UpdateCompanyBody", "PUT", "/api/v1/companies/acme", R"(["a","b","c","d","e","f","g"])", 422,
              "invalid length 7, expected struct UpdateCompanyBody with 8 elements at line 1 column 29"},
             {"UpdateCompanyBody", "PUT", "/api/v1/companies/acme", "{}", 200, R"({"status":"updated")"},
         });
  // Four of the provider rows stop at the reader and the fifth at the handler, so no provider may
  // have been stored.
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM oauth_providers"), "0");

  w.exec("UPDATE companies SET name = 'Acme BV', city = 'Ede', country = 'NL' WHERE id = 'acme'");
  // "Name" and "name " are not the field name, so the company keeps its name. No approval rule
  // exists in this world, and the change is applied at once.
  const auto r = w.call("PUT", "/api/v1/companies/acme",
                        R"({"Name":"Anders","name ":"Anders","city":"   ","country":"   ","kvk_number":" 123 "})");
  ASSERT_EQ(r.status, 200) << r.body;
  // The blank city is cleared to NULL, but a blank country leaves the old value, so the two must
  // not be treated alike.
  EXPECT_EQ(w.text("SELECT name || '|' || IFNULL(city, '<null>') || '|' || country FROM companies WHERE id = 'acme'"),
            "Acme BV|<null>|NL");
  EXPECT_EQ(w.text("SELECT value FROM settings WHERE company_id = 'acme' AND key = 'company_kvk'"), "123");
}

// Covers the action of a bulk edit, an object with a "type" member or an array that starts with
// the tag, and the position given with each refusal.
TEST(ReplyRecords, BulkEditAction) {
  DocumentsWorld w;
  // Puts 45 characters in front of the action, the number to add when an expected column below is
  // worked out.
  const auto preview = [](const std::string& action) {
    return R"({"company_id":"default","filter":{},"action":)" + action + "}";
  };
  const std::string path = "/api/v1/bulk-edit/preview";
  // Trouble with the tag is reported inside the action or at its end: `{}` ends at 45 + 2 = 47.
  // The fields are fitted only after the whole action was read, so their errors stand one further:
  // `{"type":"move_account"}` has 23 characters and ends at 68, but the missing field is reported
  // at 69. The tag is not counted as an element, so `["recompute_margin",null]` has length 1 where
  // 0 is expected.
  check_bodies(
      w, {
             {"MoveAccount", "POST", path, preview(R"({"type":"move_account","new_account_id":"4000"})"), 0, ""},
             {"MoveAccount, tag last", "POST", path, preview(R"({"new_account_id":"4000","type":"move_account"})"), 0, ""},
             {"ChangeVatCode as array", "POST", path, preview(R"(["change_vat_code","21in","9in"])"), 0, ""},
             {"AddAttachment as array", "POST", path, preview(R"(["add_attachment","a.pdf","application/pdf","QQ=="])"),
              0, ""},
             {"RecomputeMargin with a stray member", "POST", path,
              preview(R"({"type":"recompute_margin","new_account_id":"4000"})"), 0, ""},
             {"RecomputeMargin as array", "POST", path, preview(R"(["recompute_margin"])"), 0, ""},
             {"MoveAccount without its field", "POST", path, preview(R"({"type":"move_account"})"), 422,
              "action: missing field `new_account_id` at line 1 column 69"},
             {"a tag in another case", "POST", path, preview(R"({"type":"Move_account","new_account_id":"4000"})"), 422,
              "action.type: unknown variant `Move_account`, expected one of `move_account`, `change_vat_code`, "
              "`add_attachment`, `recompute_margin` at line 1 column 67"},
             {"AddAttachment too short", "POST", path, preview(R"(["add_attachment","a.pdf","application/pdf"])"), 422,
              "action: invalid length 2, expected struct variant BulkAction::AddAttachment with 3 elements at line 1 "
              "column 90"},
             {"RecomputeMargin with an element", "POST", path, preview(R"(["recompute_margin",null])"), 422,
              "action: invalid length 1, expected 0 elements in sequence at line 1 column 71"},
             {"a field that is no text", "POST", path, preview(R"({"type":"move_account","new_account_id":4000})"), 422,
              "action: invalid type: integer `4000`, expected a string at line 1 column 91"},
             {"no tag", "POST", path, preview("{}"), 422, "action: missing field `type` at line 1 column 47"},
             {"a string in place of the document", "POST", path, preview(R"("move_account")"), 422,
              "action: invalid type: string \"move_account\", expected internally tagged enum BulkAction at line 1 "
              "column 59"},
         });
}

// Checks the warnings inside a booking's answer, then builds a small year of bookings and compares
// the balance sheet with its exact text.
TEST(ReplyRecords, BookingWarningsAndBalanceSheet) {
  DocumentsWorld w;
  w.add_journal("MEMO");
  w.add_account("1000", "Balance");
  w.add_account("1100", "Balance");
  w.add_account("1600", "Balance");
  w.add_account("1700", "Balance");
  w.add_account("8000");
  w.add_calendar_year(2024);

  // The warnings of a booking stand between its id and its approval, an
  // empty list when no check found anything.
  const auto booked = w.book("2024-03-14", {{"1000", "100.00"}, {"1100", "50.5"}}, {{"8000", "150.50"}});
  ASSERT_EQ(booked.status, 200) << booked.body;
  EXPECT_NE(booked.body.find(R"(,"warnings":[],"approval":)"), std::string::npos) << booked.body;
  const auto id = body_of(booked)["id"];
  // Repeats the check with the id in front, which fixes the place of the warnings on both sides.
  // The body is searched as text because parsed members would not show that they are neighbours.
  EXPECT_NE(booked.body.find(R"("id":)" + id.dump() + R"(,"warnings":[],"approval":)"), std::string::npos);
  // The description starts with "Prive", while the warning gives the keyword as "prive", so the
  // match does not depend on case.
  const auto flagged = w.book("2024-03-15", {{"1000", "1.00"}}, {{"8000", "1.00"}}, "Prive uitgave");
  ASSERT_EQ(flagged.status, 200) << flagged.body;
  EXPECT_NE(flagged.body.find(R"(,"warnings":[{"check_name":"private_account","severity":"critical",)"
                              R"("message_key":"check.private_account.explicit","params":{"keyword":"prive"}}],)"
                              R"("approval":)"),
            std::string::npos)
      << flagged.body;
  // Takes the flagged booking out again, as its 1.00 on account 1000 would turn the expected
  // 100.00 into 101.00. The lines go first, so that they are not left without their transaction.
  w.exec("DELETE FROM transaction_lines WHERE transaction_id = ?1", {body_of(flagged)["id"].dump()});
  w.exec("DELETE FROM transactions WHERE id = ?1", {body_of(flagged)["id"].dump()});

  // Balances of the year by sign; cancelled-out, unposted and other years'
  // lines count for nothing; a date that does not read is refused, and a
  // past year without a date is as of its last day.
  ASSERT_EQ(w.book("2024-05-01", {{"1600", "20"}}, {{"1600", "20"}}).status, 200);
  ASSERT_EQ(w.book("2024-06-01", {{"8000", "7.25"}}, {{"1700", "7.25"}}).status, 200);
  // Debits 99 to account 1600 and then takes back the posting. If unposted bookings counted, 1600
  // would appear among the assets.
  const auto held = w.book("2024-06-02", {{"1600", "99"}}, {{"8000", "99"}});
  w.exec("UPDATE transactions SET is_posted = 0 WHERE id = ?1", {std::to_string(body_of(held)["id"].get<int>())});
  EXPECT_EQ(w.get("/api/v1/reports/balance-sheet?fiscal_year=2024&date=31-12-2024").status, 400);
  const auto r = w.get("/api/v1/reports/balance-sheet?fiscal_year=2024");
  ASSERT_EQ(r.status, 200) << r.body;
  // The asset total 150.50 is 100.00 + 50.5 and takes the larger scale. Account 1700 was credited
  // and stands as a positive amount under the liabilities. Account 8000 was not added as a balance
  // account and is absent, which is why the two totals differ.
  EXPECT_EQ(r.body, R"({"company_id":"default","date":"2024-12-31",)"
                        R"("assets":[{"account_id":"1000","description":"1000","amount":"100.00"},)"
                        R"({"account_id":"1100","description":"1100","amount":"50.5"}],)"
                        R"("liabilities":[{"account_id":"1700","description":"1700","amount":"7.25"}],)"
                        R"("total_assets":"150.50","total_liabilities":"7.25"})");
  // The year before has no bookings at all: the lists are empty and the totals are "0", without
  // decimals.
  const auto other = w.get("/api/v1/reports/balance-sheet?fiscal_year=2023&date=2023-12-31");
  EXPECT_EQ(other.body, R"({"company_id":"default","date":"2023-12-31","assets":[],"liabilities":[],)"
                        R"("total_assets":"0","total_liabilities":"0"})");
}

// Compares the form fields of two providers as exact text, because the order of the keys and the
// absence of unused ones are part of the answer.
TEST(ReplyRecords, IntegrationFormDescriptors) {
  DocumentsWorld w;
  const auto r = w.get("/api/v1/integrations/catalog");
  ASSERT_EQ(r.status, 200) << r.body;
  // Both start as null and stay so when the catalogue lacks that kind, which the checks before
  // each use rely on.
  Json mollie, tink;
  const Json item_list = body_of(r)["items"];
  for (const auto& item : item_list) {
    if (item["kind"] == "mollie") mollie = item;
    if (item["kind"] == "tink") tink = item;
  }
  // Has to stop the test, since the lines below index into the descriptor.
  ASSERT_FALSE(mollie.is_null()) << r.body.substr(0, 400);
  ASSERT_EQ(mollie["credential_fields"].size(), 1u);
  const auto key = mollie["credential_fields"][0];
  // Compares only up to the placeholder, whose text is left open.
  EXPECT_TRUE(key.dump().starts_with(
      R"({"id":"api_key","label_key":"integrations.field.api_key","help_key":"integrations.help.mollie_api_key",)"
      R"("kind":"password","required":true,"placeholder":)"))
      << key.dump();
  // A field has options only when it is a select, and then they stand before "required". Here none
  // has a placeholder, and the key is left out instead of being written as null.
  EXPECT_EQ(mollie["config_fields"].dump(),
            R"([{"id":"bank_mollie_account_id","label_key":"integrations.field.bank_mollie_account",)"
            R"("help_key":"integrations.help.bank_mollie_account","kind":"account","required":true},)"
            R"({"id":"bank_account_id","label_key":"integrations.field.bank_account",)"
            R"("help_key":"integrations.help.bank_account","kind":"account","required":false},)"
            R"({"id":"fee_account_id","label_key":"integrations.field.fee_account",)"
            R"("help_key":"integrations.help.fee_account","kind":"account","required":false},)"
            R"({"id":"default_revenue_account_id","label_key":"integrations.field.default_revenue_account",)"
            R"("help_key":"integrations.help.default_revenue_account","kind":"account","required":false},)"
            R"({"id":"fee_pattern","label_key":"integrations.field.fee_pattern","help_key":"integrations.help.fee_pattern",)"
            R"("kind":"select","options":[{"value":"in_booking","label_key":"integrations.option.fee_pattern.in_booking"},)"
            R"({"value":"separate","label_key":"integrations.option.fee_pattern.separate"}],"required":true},)"
            R"({"id":"auto_confirm_mode","label_key":"integrations.field.auto_confirm_mode",)"
            R"("help_key":"integrations.help.auto_confirm_mode","kind":"select","options":[)"
            R"({"value":"never","label_key":"integrations.option.auto_confirm.never"},)"
            R"({"value":"green_only","label_key":"integrations.option.auto_confirm.green_only"},)"
            R"({"value":"always","label_key":"integrations.option.auto_confirm.always"}],"required":true}])");
  ASSERT_FALSE(tink.is_null());
  // These two fields have no help_key, so that member is optional in the answer as well.
  EXPECT_EQ(tink["credential_fields"].dump(),
            R"([{"id":"client_id","label_key":"integrations.field.client_id","kind":"text","required":true},)"
            R"({"id":"client_secret","label_key":"integrations.field.client_secret","kind":"password","required":true}])");
  EXPECT_TRUE(tink["config_fields"][0].dump().starts_with(
      R"({"id":"redirect_uri","label_key":"integrations.field.redirect_uri",)"
      R"("help_key":"integrations.help.psd2_redirect_uri","kind":"url","required":true,"placeholder":)"))
      << tink["config_fields"][0].dump();
}

// Checks the order and the exact form of the company list, including a scenario flag that is
// stored as something other than 0 or 1.
TEST(ListItems, CompanyRows) {
  DocumentsWorld w;
  w.api().add_company("zeta");
  // Puts a text into the flag column. It must read as false, and it moves the company to the end
  // of the list.
  w.exec("UPDATE companies SET is_scenario = 'ja' WHERE id = 'acme'");
  // Fills all the optional columns, so that this row shows the values and acme shows the nulls.
  // The flag 7 must read as true.
  w.exec("UPDATE companies SET is_scenario = 7, parent_company_id = 'acme', scenario_label = 'Krimp', "
         "workflow_status = 'intake', workflow_status_at = '2025-01-02T03:04:05+00:00', workflow_note = 'n' "
         "WHERE id = 'zeta'");
  const auto r = w.get("/api/v1/companies");
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> rows;
  const Json items = body_of(r)["items"];
  // Takes each item by value, since created_at, which differs from run to run, is erased before
  // the comparison. The items themselves stay whole for the last check.
  for (auto item : items) {
    item.erase("created_at");
    rows.push_back(item.dump());
  }
  ASSERT_EQ(rows.size(), 3u) << r.body;
  // Ordered by the stored flag as it is (numbers before texts), then name.
  EXPECT_EQ(rows[2], R"({"id":"acme","name":"acme","parent_company_id":null,"is_scenario":false,)"
                     R"("scenario_label":null,"workflow_status":"active","workflow_status_at":null,"workflow_note":null})");
  EXPECT_EQ(rows[0].substr(0, 22), R"({"id":"default","name")");
  EXPECT_EQ(rows[1], R"({"id":"zeta","name":"zeta","parent_company_id":"acme","is_scenario":true,)"
                     R"("scenario_label":"Krimp","workflow_status":"intake",)"
                     R"("workflow_status_at":"2025-01-02T03:04:05+00:00","workflow_note":"n"})");
  // Looks at an untouched item: created_at is the third key, after id and name, a place the erased
  // copies can no longer show.
  EXPECT_EQ(std::next(items[0].begin(), 2).key(), "created_at");
}

// Checks that an invoice reference used by several transactions is listed with the number of those
// transactions.
TEST(ListItems, DuplicateInvoiceReferences) {
  DocumentsWorld w;
  w.add_journal("VERK", "Sales");
  w.add_account("1300", "Balance");
  w.add_account("8000");
  int id = 0;
  // F-1 is used by transactions 1, 2 and 4, and F-2 by transaction 3 alone.
  for (const char* ref : {"F-1", "F-1", "F-2", "F-1"}) {
    ++id;
    w.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
           "is_posted) VALUES ('default', ?1, 'VERK', 'Factuur', 3, 2024, '2024-03-01', 1)",
           {std::to_string(id)});
    // Both lines of a transaction carry the reference, so F-1 stands on six lines and F-2 on two.
    // A plain count over the lines would give 6 and would wrongly list F-2.
    for (const auto& [nr, account, side] : {std::tuple{"1", "1300", "Debit"}, std::tuple{"2", "8000", "Credit"}}) {
      w.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
             "description, amount, debit_credit, invoice_ref) VALUES ('default', ?1, ?2, ?3, '2024-03-01', 'r', "
             "'10.00', ?4, ?5)",
             {std::to_string(id), nr, account, side, ref});
    }
  }
  const auto r = w.get("/api/v1/number-control/invoice-refs?fiscal_year=2024");
  ASSERT_EQ(r.status, 200) << r.body;
  // The closing bracket belongs to the searched text, so F-1 must be the only entry.
  EXPECT_NE(r.body.find(R"("duplicates":[{"ref":"F-1","count":3}])"), std::string::npos) << r.body;
}

// Changes one key in a settings file and compares the whole file, to show which lines are touched
// and what happens to the line ends.
TEST(ListItems, OneKeyOfTheConfigFileRewritten) {
  harness::TempDir dir;
  // The comment and SMTP_PORT both contain "PORT=", and the real line is indented, so a plain text
  // search would hit the wrong place. Binary mode keeps the mixture of line ends as written here.
  std::ofstream(dir.path() / "config.env", std::ios::binary)
      << "# PORT=1 in a comment\r\n  PORT=8080\nSMTP_PORT=25\nDATABASE_URL=sqlite:./x.db\n";
  settings::sync_config_env_value(dir.path(), "PORT", "9090");
  // The set line loses its indent, and the comment and SMTP_PORT keep their text. All lines are
  // now joined with a carriage return and line feed, as on the first line, and the file has no
  // line end after the last one.
  EXPECT_EQ(harness::read_file(dir.path() / "config.env"),
            "# PORT=1 in a comment\r\nPORT=9090\r\nSMTP_PORT=25\r\nDATABASE_URL=sqlite:./x.db");
  settings::sync_config_env_value(dir.path(), "BROWSER", "firefox");
  // No line sets the key: the new line is appended.
  const std::string appended = harness::read_file(dir.path() / "config.env");
  EXPECT_TRUE(appended.starts_with("# PORT=1 in a comment\r\nPORT=9090\r\nSMTP_PORT=25\r\nDATABASE_URL=sqlite:./x.db"));
  // The line break belongs to the searched text, so the new key must start a line of its own and
  // not run on from the database line.
  EXPECT_NE(appended.find("\nBROWSER=firefox"), std::string::npos) << appended;
}

// Fixes the debug text of each kind of error, mainly the quoting and escaping of its texts.
TEST(ListItems, ErrorDebugForm) {
  using core::ApiError;
  const std::vector<std::pair<ApiError, std::string>> rows{
      {ApiError::not_found("ledger_account", "8000"), R"(NotFound { entity: "ledger_account", id: "8000" })"},
      {ApiError::already_exists("Journal", "MEMO"), R"(AlreadyExists { entity: "Journal", id: "MEMO" })"},
      {ApiError::validation("error.permission_denied"), R"(Validation("error.permission_denied"))"},
      {ApiError::period_closed(2024, 3), "PeriodClosed { year: 2024, period: 3 }"},
      {ApiError::not_balanced(core::Decimal::parse("100.00").to_string(), core::Decimal::parse("99.5").to_string()),
       "NotBalanced { debit: 100.00, credit: 99.5 }"},
      {ApiError::auth_failed("say \"hi\"\n"), R"(AuthFailed("say \"hi\"\n"))"},
      {ApiError::access_denied("a\\b\tc\x01"), R"(AccessDenied("a\\b\tc\u{1}"))"},
      {ApiError::rate_limited("één"), R"(RateLimited("één"))"},
      {ApiError::storage(std::string("x\0y\r", 4)), R"(Storage("x\0y\r"))"},
      {ApiError::import_error("i"), R"(Import("i"))"},
      {ApiError::export_error("e"), R"(Export("e"))"},
      {ApiError::internal("boom"), "Internal(boom)"},
      {ApiError::internal(core::InternalError{"outer", {"inner"}}), "Internal(outer\n\nCaused by:\n    inner)"},
      {ApiError::internal(core::InternalError{"outer", {"a", "b"}}),
       "Internal(outer\n\nCaused by:\n    0: a\n    1: b)"},
  };
  for (const auto& [error, debug] : rows) {
    SCOPED_TRACE(debug);
    EXPECT_EQ(error.debug(), debug);
  }
}

// The missing-bookings items ordered by month, latest first, then by journal
// type; journals without any booking of the year after every month.
TEST(ListItems, MissingBookingsOrder) {
  DocumentsWorld w;
  w.add_journal("VERK", "Sales");
  w.add_journal("BNK", "Bank");
  w.add_journal("KAS", "Cash");
  int id = 0;
  // VERK lacks months 3 and 11, BNK lacks month 11, and KAS gets no bookings at all.
  for (const auto& [journal, skipped] : {std::pair<std::string, std::vector<int>>{"VERK", {3, 11}}, {"BNK", {11}}}) {
    for (int month = 1; month <= 12; ++month) {
      if (std::find(skipped.begin(), skipped.end(), month) != skipped.end()) continue;
      // All rows have the same date and differ in period_number, so the expected gaps come out
      // only if the report goes by the period.
      w.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
             "is_posted) VALUES ('default', ?1, ?2, 'x', ?3, 2024, '2024-01-01', 1)",
             {std::to_string(++id), journal, std::to_string(month)});
    }
  }
  const auto r = w.get("/api/v1/reports/missing-bookings?fiscal_year=2024");
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> order;
  const Json items = body_of(r)["items"];
  for (const auto& item : items) {
    // The 0 stands in for an item without a period_number, which is how the journal without any
    // bookings shows up as "Cash 0".
    order.push_back(item["journal_type"].get<std::string>() + " " + std::to_string(item.value("period_number", 0)));
  }
  // In month 11 Bank comes before Sales, and month 3 follows. Cash stands last although its type
  // would sort before Sales, because it has no month.
  EXPECT_EQ(order, (std::vector<std::string>{"Bank 11", "Sales 11", "Sales 3", "Cash 0"})) << r.body;
}
