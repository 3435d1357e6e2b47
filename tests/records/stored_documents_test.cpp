// The documents the program keeps as JSON text, through the real server: each
// written by its route in compact form ("type" first where tagged), read back
// by the route that uses it, and a damaged stored text giving its site's
// outcome.
#include <gtest/gtest.h>

#include "documents_fixture.hpp"

using namespace morvinta::records_test;

namespace {

Json body_of(const HttpResult& r) { return Json::parse(r.body); }

}  // namespace

TEST(StoredDocuments, ReportDefinition) {
  DocumentsWorld w;
  struct Row {
    std::string name;
    std::string sent;    // the member "config" of the create body
    std::string stored;  // config_json afterwards
  };
  const std::string defaults_tail =
      R"("filter":{"account_range":null,"account_ids":null,"journal_ids":null,"date_range":null,)"
      R"("relation_ids":null,"dimension_filters":[]},"sort":{"by":"label","direction":"asc"},)"
      R"("insights":{"enabled":false,"percent_threshold":20.0,"amount_threshold":100.0,"top_n":5}})";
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
    const auto created = w.call("POST", "/api/v1/custom-reports/create",
                                R"({"name":"Rapport","pinned_dashboard":true,"config":)" + row.sent + "}");
    ASSERT_EQ(created.status, 200) << created.body;
    const std::string id = body_of(created)["id"];
    EXPECT_EQ(w.text("SELECT config_json FROM saved_reports WHERE id = ?1", {id}), row.stored);
    const auto run = w.post("/api/v1/custom-reports/run", Json{{"id", id}});
    EXPECT_EQ(run.status, 200) << run.body;
    w.exec("DELETE FROM saved_reports WHERE id = ?1", {id});
  }

  // A stored text that no longer reads: run refuses with the reader's
  // message, the dashboard shows the error in place of that report alone.
  const auto good = body_of(w.call("POST", "/api/v1/custom-reports/create",
                                   R"({"name":"Goed","pinned_dashboard":true,"config":)" + rows[0].sent + "}"))["id"];
  const std::string bad = body_of(w.call("POST", "/api/v1/custom-reports/create",
                                         R"({"name":"Kapot","pinned_dashboard":true,"config":)" + rows[0].sent + "}"))["id"];
  w.exec("UPDATE saved_reports SET config_json = '{}' WHERE id = ?1", {bad});
  const auto run = w.post("/api/v1/custom-reports/run", Json{{"id", bad}});
  EXPECT_EQ(run.status, 400);
  EXPECT_EQ(body_of(run)["error"], "config JSON: missing field `rows` at line 1 column 2") << run.body;
  const auto dashboard = w.get("/api/v1/custom-reports/dashboard");
  ASSERT_EQ(dashboard.status, 200) << dashboard.body;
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

  HttpResult add_rule(const std::string& trigger, const std::string& mode = "hard") {
    return call("POST", "/api/v1/approvals/rules/create",
                R"({"name":"Regel","approver_group_id":")" + group + R"(","mode":")" + mode + R"(","trigger":)" +
                    trigger + "}");
  }
  HttpResult approve(const std::string& pending_change_id) {
    const auto request = text("SELECT id FROM approval_requests WHERE pending_change_id = ?1", {pending_change_id});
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

TEST(StoredDocuments, RuleTrigger) {
  ApprovalWorld w;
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
  const auto before = w.text("SELECT COUNT(*) FROM approval_rules");
  for (const auto& [sent, message] : refusals) {
    SCOPED_TRACE(sent);
    const auto r = w.add_rule(sent);
    EXPECT_EQ(r.status, 422);
    EXPECT_NE(r.body.find(message), std::string::npos) << r.body;
  }
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM approval_rules"), before);

  // The rule on ledger accounts holds a new account; once its stored
  // trigger no longer reads, the rule selects nothing and the account is
  // created at once.
  w.exec("DELETE FROM approval_rules");
  const std::string rule = body_of(w.add_rule(rows[3].first))["id"];
  const auto account = [&](const std::string& id) {
    return w.post("/api/v1/ledger/",
                  Json{{"company_id", "default"}, {"id", id}, {"description", "Omzet"}, {"account_type", "ProfitLoss"},
                       {"category", nullptr}, {"rgs_code", nullptr}});
  };
  EXPECT_EQ(body_of(account("8000"))["status"], "pending_approval");
  w.exec(R"(UPDATE approval_rules SET trigger_json = '{"type":"entity_change","entity_type":"ledger_account","operation":5}' WHERE id = ?1)",
         {rule});
  EXPECT_EQ(body_of(account("8001"))["status"], "created");
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'default' AND id = '8001'"), "1");
}

TEST(StoredDocuments, CompanyChangePayload) {
  ApprovalWorld w;
  ASSERT_EQ(w.add_rule(R"({"type":"entity_change","entity_type":"company","operation":"update"})").status, 200);
  w.exec("UPDATE companies SET name = 'Acme BV', city = 'Ede', country = 'NL', street = 'Dorpsstraat 1' "
         "WHERE id = 'acme'");
  const auto held = w.call("PUT", "/api/v1/companies/acme",
                           R"({"city":"  Utrecht ","street":"   ","country":"   ","kvk_number":" 12345678 "})");
  ASSERT_EQ(held.status, 200) << held.body;
  ASSERT_EQ(body_of(held)["status"], "pending_approval") << held.body;
  const std::string change = body_of(held)["pending_change_id"];
  EXPECT_EQ(w.text("SELECT payload_json FROM pending_changes WHERE id = ?1", {change}),
            R"({"id":"acme","name":"","tax_ident":null,"tax_registration_country":null,"street":"   ",)"
            R"("city":"  Utrecht ","postal_code":null,"country":"   ","kvk_number":" 12345678 "})");
  const auto decided = w.approve(change);
  EXPECT_EQ(decided.body, R"({"status":"approved","change_status":"applied"})");
  EXPECT_EQ(w.text("SELECT name || '|' || IFNULL(street, '<null>') || '|' || city || '|' || country "
                   "FROM companies WHERE id = 'acme'"),
            "Acme BV|<null>|Utrecht|NL");
  EXPECT_EQ(w.text("SELECT value FROM settings WHERE company_id = 'acme' AND key = 'company_kvk'"), "12345678");

  // A stored payload that no longer reads: the change is rejected with the
  // reader's message and nothing of it is carried out.
  const auto again = body_of(w.call("PUT", "/api/v1/companies/acme", R"({"name":"Nieuw"})"));
  const std::string second = again["pending_change_id"];
  w.exec(R"(UPDATE pending_changes SET payload_json = '{"id":"acme"}' WHERE id = ?1)", {second});
  w.approve(second);
  EXPECT_EQ(w.text("SELECT status || '|' || decision_reason FROM pending_changes WHERE id = ?1", {second}),
            "rejected|payload: missing field `name` at line 1 column 13");
  EXPECT_EQ(w.text("SELECT name FROM companies WHERE id = 'acme'"), "Acme BV");
}

TEST(StoredDocuments, TemplateLines) {
  DocumentsWorld w;
  w.add_journal("MEMO");
  w.add_account("4000");
  w.add_account("1000", "Balance");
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
                       R"("amount":"12.50","extra":1},["1000","Bank",null,"Credit",null],)"
                       R"({"account_id":"1000","description":"Nul","debit_credit":"Credit"}])")
                .status,
            200);
  EXPECT_EQ(stored("t1"),
            R"([{"account_id":"4000","description":"Huur","amount":"12.50","debit_credit":"Debit","relation_id":null},)"
            R"({"account_id":"1000","description":"Bank","amount":null,"debit_credit":"Credit","relation_id":null},)"
            R"({"account_id":"1000","description":"Nul","amount":null,"debit_credit":"Credit","relation_id":null}])");
  const auto short_line = save("t2", R"([["1000","Bank",null,"Credit"]])");
  EXPECT_EQ(short_line.status, 422);
  EXPECT_NE(short_line.body.find("lines[0]: invalid length 4, expected struct TemplateLine with 5 elements"),
            std::string::npos)
      << short_line.body;
  const auto number = save("t2", R"([{"account_id":"1000","description":"x","amount":5,"debit_credit":"Debit"}])");
  EXPECT_EQ(number.status, 422);
  EXPECT_EQ(stored("t2"), "<none>");

  // A side that only the booking checks, and stored texts that no longer
  // read: each booking is refused and nothing is booked.
  ASSERT_EQ(save("t3", R"([{"account_id":"4000","description":"x","amount":"1","debit_credit":"debit"}])").status, 200);
  const auto side = run("t3");
  EXPECT_EQ(side.status, 400);
  EXPECT_EQ(body_of(side)["error"], "invalid debit_credit 'debit' in template t3");
  const std::vector<std::string> damaged{
      R"({"account_id":"4000"})",
      R"([{"account_id":"4000","description":"x","debit_credit":"Debit","amount":"1","amount":"2"}])",
      R"([{"account_id":"4000","description":"x","debit_credit":"Debit"}] [])",
      R"([{"account_id":"4000","debit_credit":"Debit"}])",
  };
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    w.exec("UPDATE booking_templates SET lines = ?1 WHERE id = 't1'", {text});
    const auto r = run("t1");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(body_of(r)["error_key"], "error.storage");
  }
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM transactions"), "0");

  // The stored text read back books its lines.
  w.exec("UPDATE booking_templates SET lines = ?1 WHERE id = 't1'",
         {R"([{"account_id":"4000","description":"Huur","amount":"12.50","debit_credit":"Debit","relation_id":null},)"
          R"(["1000","Bank","12.50","Credit",null]])"});
  const auto booked = run("t1");
  ASSERT_EQ(booked.status, 200) << booked.body;
  EXPECT_EQ(w.text("SELECT group_concat(account_id || ' ' || amount || ' ' || debit_credit, ', ') FROM "
                   "(SELECT * FROM transaction_lines ORDER BY line_nr)"),
            "4000 12.50 Debit, 1000 12.50 Credit");
}

TEST(StoredDocuments, SuggestedBooking) {
  DocumentsWorld w;
  w.add_journal("MEMO");
  w.add_account("1100", "Balance");
  w.add_account("8000");
  const auto integration = w.post("/api/v1/integrations", Json{{"provider", "mollie"},
                                                               {"name", "Webshop"},
                                                               {"sandbox", true},
                                                               {"credentials", {{"api_key", "test_abc"}}},
                                                               {"sync_journal_id", "MEMO"}});
  ASSERT_EQ(integration.status, 200) << integration.body;
  const std::string integration_id = body_of(integration)["id"];
  const auto add_draft = [&](const std::string& id) {
    w.exec("INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
           "payload_json, processed_at, match_reasons_json, suggested_lines_json, match_status) VALUES (?1, ?2, "
           "'default', 'mollie', ?1, 'payment.paid', '{}', '2025-03-01T10:00:00+00:00', '[]', NULL, 'pending_review')",
           {id, integration_id});
  };
  const auto stored = [&](const std::string& id) {
    return w.text("SELECT suggested_lines_json FROM integration_events WHERE id = ?1", {id});
  };
  const auto update = [&](const std::string& id, const std::string& suggestion) {
    return w.call("POST", "/api/v1/integrations/drafts/update?id=" + id, R"({"suggestion":)" + suggestion + "}");
  };
  const auto confirm = [&](const std::string& id) {
    return w.call("POST", "/api/v1/integrations/drafts/confirm?id=" + id, "{}");
  };

  // Written compact: a line's optional members only when present, amounts
  // with their scale, an exponent read as its plain value.
  add_draft("d1");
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
  EXPECT_EQ(stored("d1"), written);

  // The drafts list shows the stored text as it is; a stored text that no
  // longer reads is no suggestion, and its confirmation is refused.
  add_draft("d2");
  const std::vector<std::string> damaged{"{}", R"({"date":"2025-03-14","description":"x","lines":[]})",
                                         R"({"date":"2025-03-14","description":"x","lines":[],"issues":[]} {})"};
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    w.exec("UPDATE integration_events SET suggested_lines_json = ?1 WHERE id = 'd2'", {text});
    const auto r = confirm("d2");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(body_of(r)["error_key"], "error.integrations.config");
    EXPECT_EQ(w.text("SELECT match_status FROM integration_events WHERE id = 'd2'"), "pending_review");
  }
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
  EXPECT_EQ(w.text("SELECT group_concat(account_id || ' ' || amount || ' ' || debit_credit || ' ' || "
                   "IFNULL(invoice_ref, '-'), ', ') FROM (SELECT * FROM transaction_lines ORDER BY line_nr)"),
            "1100 121.00 Debit -, 8000 121 Credit inv-7");
}

// The definition as a body member: what the reader refuses, and the check
// that runs before anything is stored or run, first failure only.
TEST(StoredDocuments, ReportDefinitionReadAndChecked) {
  DocumentsWorld w;
  const std::string rows = R"("rows":{"type":"account"})";
  const std::string total = R"("columns":{"type":"total"})";
  struct Row {
    std::string config;
    int status;
    std::string error;  // the refusal text, or the check's key
  };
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
    const auto r = w.call("POST", "/api/v1/custom-reports/preview", R"({"config":)" + row.config + "}");
    EXPECT_EQ(r.status, row.status) << r.body;
    if (row.status == 422) {
      EXPECT_NE(r.body.find(row.error), std::string::npos) << r.body;
    } else if (row.status == 400) {
      EXPECT_EQ(body_of(r)["error_key"], row.error) << r.body;
    }
  }
}
