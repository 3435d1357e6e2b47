// Account rules through the real server: the default set, the guards on
// global rules, the update held to the creation's checks, the export limit
// and bulk writes that check everything before they write.
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include "support/api_harness.hpp"

namespace morvinta::templates {
namespace {

using Json = nlohmann::ordered_json;
using harness::HeaderList;
using harness::HttpResult;

// The world for all three tests. The keeper is a bookkeeper in "acme" only, which leaves "beta" as
// a company out of reach. The client is made from the harness in the initialiser list, so api_
// must stay declared before http_.
class RulesWorld {
 public:
  RulesWorld() : http_(api_.client()) {
    api_.add_companies_with_groups({"acme", "beta"});
    admin = api_.add_user("admin", {{"default", "Admin"}});
    keeper = api_.add_user("keeper", {{"acme", "Boekhouder"}}, {"acme"});
  }
  // An empty user stands for the administrator, so a test has to name the keeper explicitly to
  // check a refusal. The headers are asked for anew on each call; a test that must stay on one
  // session builds them itself.
  HttpResult send(const std::string& method, const std::string& path, const Json& body, const std::string& user = "") {
    HeaderList h = api_.session_headers(user.empty() ? admin : user);
    h.emplace("Content-Type", "application/json");
    return http_.request(method, path, body.dump(), h);
  }
  HttpResult get(const std::string& path, const std::string& user = "") {
    return http_.request("GET", path, {}, api_.session_headers(user.empty() ? admin : user));
  }
  std::int64_t count(const std::string& sql) { return api_.count(sql); }

  harness::ApiHarness api_;
  harness::HttpClient http_;
  std::string admin, keeper;
};

TEST(AccountRules, RestoreDefaults) {
  RulesWorld w;
  // A new database already holds the default rules, so restoring them adds nothing.
  const auto fresh = w.send("POST", "/api/v1/account-rules/restore-defaults", Json::object());
  EXPECT_EQ(fresh.body, R"({"restored_suggestions":0,"restored_exclusions":0})");
  w.api_.exec("DELETE FROM account_suggestion_rules WHERE scope = 'global'");
  w.api_.exec("DELETE FROM account_exclusion_rules WHERE scope = 'global'");
  EXPECT_EQ(w.send("POST", "/api/v1/account-rules/restore-defaults", Json::object(), w.keeper).status, 403);
  // The count covers the whole table, so zero shows that the refused call restored nothing before
  // it was stopped.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM account_suggestion_rules"), 0);
  const auto restored = w.send("POST", "/api/v1/account-rules/restore-defaults", Json::object());
  EXPECT_EQ(restored.body, R"({"restored_suggestions":35,"restored_exclusions":8})");
  // Restoring again adds no duplicates: only missing rules are put back, and after the 35 and 8
  // above none are missing.
  EXPECT_EQ(w.send("POST", "/api/v1/account-rules/restore-defaults", Json::object()).body,
            R"({"restored_suggestions":0,"restored_exclusions":0})");
}

TEST(AccountRules, CreateUpdateDeleteAndTheirGuards) {
  RulesWorld w;
  const Json global = {{"scope", "global"}, {"prefix", "85"}, {"section_label", "Overige opbrengsten"}};
  // Naming "acme" in the query does not help: the scope in the body decides, and a global rule is
  // beyond the keeper.
  EXPECT_EQ(w.send("POST", "/api/v1/account-rules/suggestions?company_id=acme", global, w.keeper).status, 403);
  // The prefix is padded on purpose. The count further down looks for the bare '85' and so also
  // checks that it is trimmed when stored.
  const Json own = {{"scope", "company"}, {"company_id", "acme"}, {"prefix", " 85 "}, {"section_label", "Overig"}};
  const auto created = w.send("POST", "/api/v1/account-rules/suggestions?company_id=acme", own, w.keeper);
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string id = std::to_string(Json::parse(created.body)["id"].get<std::int64_t>());

  struct Case {
    std::string name;
    Json body;
    int status;
    std::string error;
  };
  // Each variant starts as a copy of the valid body and changes one field, so a refusal can have
  // only that cause.
  Json blank = own;
  blank["prefix"] = "  ";
  Json moved = own;
  // The query still names "acme", where the keeper may write. Only the body points to "beta", so
  // this shows that the company in the body is checked as well.
  moved["company_id"] = "beta";
  Json scope = own;
  // The scope is compared with its exact case, so the capital letter alone makes it invalid.
  scope["scope"] = "Global";
  const Case cases[] = {
      {"blank prefix", blank, 400, "prefix en section_label zijn verplicht"},
      {"bad scope", scope, 400, "scope moet 'global' of 'company' zijn"},
      {"into a company out of reach", moved, 403, "error.access_denied.company"},
  };
  for (const auto& c : cases) {
    const auto r = w.send("PUT", "/api/v1/account-rules/suggestions/" + id + "?company_id=acme", c.body, w.keeper);
    EXPECT_EQ(r.status, c.status) << c.name << r.body;
  }
  // After three refused updates the rule is still in "acme" with its prefix: it was neither
  // blanked nor moved.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM account_suggestion_rules WHERE prefix = '85' AND company_id = 'acme'"), 1);
  // The allow_global flag does not stand in for the permission; the keeper is refused even with it
  // set.
  EXPECT_EQ(w.send("PUT", "/api/v1/account-rules/suggestions/1?company_id=acme&allow_global=true", global, w.keeper)
                .status,
            403);
  // The body the rule was created with is accepted as an update too, so the refusals above came
  // from the changed fields.
  EXPECT_EQ(w.send("PUT", "/api/v1/account-rules/suggestions/" + id + "?company_id=acme", own, w.keeper).body,
            R"({"updated":true})");

  const Json exclusion = {{"scope", "company"}, {"company_id", "acme"}, {"match_type", "keyword"}, {"pattern", "x"}};
  const auto ex = w.send("POST", "/api/v1/account-rules/exclusions?company_id=acme", exclusion, w.keeper);
  // Creating an exclusion answers 200, whereas creating a suggestion answers 201.
  ASSERT_EQ(ex.status, 200) << ex.body;
  const std::string ex_id = std::to_string(Json::parse(ex.body)["id"].get<std::int64_t>());
  Json empty_pattern = exclusion;
  // A pattern of only spaces counts as missing, on an update just as the blank prefix did for
  // suggestions.
  empty_pattern["pattern"] = "  ";
  const auto refused = w.send("PUT", "/api/v1/account-rules/exclusions/" + ex_id + "?company_id=acme", empty_pattern, w.keeper);
  EXPECT_EQ(Json::parse(refused.body)["error_key"], "error.account_rules.pattern_required");

  EXPECT_EQ(w.send("DELETE", "/api/v1/account-rules/suggestions/" + id + "?company_id=acme", Json::object(), w.keeper).body,
            R"({"deleted":true})");
  // Deleting a second time finds no rule and answers 404, which also proves that the first delete
  // took effect.
  EXPECT_EQ(w.send("DELETE", "/api/v1/account-rules/suggestions/" + id + "?company_id=acme", Json::object(), w.keeper)
                .status,
            404);
}

TEST(AccountRules, ExportIsLimitedAndImportsBack) {
  RulesWorld w;
  // One company rule is added to the 35 global ones, which explains the 36 suggestions expected in
  // the export.
  ASSERT_EQ(w.send("POST", "/api/v1/account-rules/suggestions",
                   {{"scope", "company"}, {"company_id", "acme"}, {"prefix", "85"}, {"section_label", "Overig"}})
                .status,
            201);
  Json doc;
  // The headers are built once and reused, so all the export requests below carry the same
  // session.
  const HeaderList one_session = w.api_.session_headers(w.admin);
  // Twenty exports are let through and the next one is refused with 429. The last document is kept
  // for the import.
  for (int i = 1; i <= 20; ++i) {
    const auto r = w.http_.request("GET", "/api/v1/account-rules/export?company_id=acme&include_global=true", {},
                                   one_session);
    ASSERT_EQ(r.status, 200) << i << r.body;
    doc = Json::parse(r.body);
  }
  EXPECT_EQ(w.http_.request("GET", "/api/v1/account-rules/export?company_id=acme", {}, one_session).status, 429);
  EXPECT_EQ(doc["suggestions"].size(), 36u);

  // Global rules in the document need the administrator; nothing is written otherwise.
  const Json body = {{"company_id", "acme"}, {"data", doc}};
  // The document mixes one company rule with global ones. The keeper could write the first, but
  // the whole import is refused, and the count below stays at 1.
  EXPECT_EQ(w.send("POST", "/api/v1/account-rules/import?company_id=acme", body, w.keeper).status, 403);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM account_suggestion_rules WHERE company_id = 'acme'"), 1);
  const auto imported = w.send("POST", "/api/v1/account-rules/import", body);
  // Of the 36 suggestions only one is counted as imported, the rule of "acme". It is added beside
  // the existing one, so the company now has two, the number the last copy reports.
  EXPECT_EQ(imported.body, R"({"imported_suggestions":1,"imported_exclusions":0,"mode":"merge"})");
  EXPECT_EQ(w.send("POST", "/api/v1/account-rules/import", {{"mode", "replace"}, {"data", Json::object()}}).status, 400);

  // A copy with an unknown kind copies nothing.
  const auto copy = w.send("POST", "/api/v1/account-rules/copy-from-company",
                           {{"source_company_id", "acme"}, {"target_company_id", "beta"},
                            {"kinds", Json::array({"suggestion", "nope"})}});
  EXPECT_EQ(copy.status, 400);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM account_suggestion_rules WHERE company_id = 'beta'"), 0);
  // With no kinds given, both are copied: the two suggestions of "acme" and its exclusions, of
  // which there are none.
  EXPECT_EQ(w.send("POST", "/api/v1/account-rules/copy-from-company",
                   {{"source_company_id", "acme"}, {"target_company_id", "beta"}})
                .body,
            R"({"copied_suggestions":2,"copied_exclusions":0})");
}

}  // namespace
}  // namespace morvinta::templates
