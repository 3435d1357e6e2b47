// Creating, reading, changing and deleting integrations through the server,
// and what the provider list and catalogue answer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "integrations_world.hpp"

namespace morvinta::integrations_test {
namespace {

// A valid body that the tests copy and alter. The sandbox flag has to go with the test_ key, and
// because the name is taken after the first creation, later creations that should succeed bring
// their own name.
const Json kMollie = {{"provider", "mollie"},
                      {"name", "Webshop"},
                      {"sandbox", true},
                      {"credentials", {{"api_key", "test_k3yS3cretValue0001"}}},
                      {"config", {{"auto_confirm_mode", "never"}}},
                      {"sync_journal_id", "MEM"}};

TEST(IntegrationRoutes, CreateAnswersTheRecordAndSealsTheKey) {
  IntegrationsWorld w;
  const auto r = w.post("/api/v1/integrations?company_id=acme", kMollie);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json body = body_of(r);
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  // Comparing the list pins the order of the fields as well as their names, and shows that no
  // credentials field is answered. The check relies on Json keeping insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "company_id", "provider", "name", "enabled", "sandbox", "config",
                                            "sync_journal_id", "sync_interval_minutes", "last_sync_at",
                                            "last_sync_status", "last_sync_error", "last_cursor", "created_at",
                                            "updated_at"}));
  EXPECT_TRUE(body["config"].is_object());
  EXPECT_EQ(body["company_id"], "acme");
  // The request names no interval, so this is the default.
  EXPECT_EQ(body["sync_interval_minutes"], 15);
  EXPECT_EQ(body["created_at"], body["updated_at"]);
  // The search covers the whole answer and not one field, so the key would be found wherever it
  // leaked; reading one record and the list is checked in the same way below.
  EXPECT_EQ(r.body.find("test_k3yS3cret"), std::string::npos);
  const std::string id = body["id"];
  EXPECT_EQ(w.get("/api/v1/integrations/get?company_id=acme&id=" + id).body.find("k3yS3cret"), std::string::npos);
  EXPECT_EQ(w.get("/api/v1/integrations?company_id=acme").body.find("k3yS3cret"), std::string::npos);

  // Sealed: compact JSON plus nonce and tag, nowhere in clear.
  const std::string compact = R"({"api_key":"test_k3yS3cretValue0001"})";
  // The length follows from the content: 37 bytes of compact JSON plus 28 make 65. Stored
  // whitespace or extra fields would change it.
  EXPECT_EQ(w.count("SELECT length(credentials_encrypted) FROM integrations WHERE id = '" + id + "'"),
            static_cast<std::int64_t>(compact.size() + 28));
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM integrations WHERE instr(credentials_encrypted, 'k3yS3cret') > 0"), 0);
  // A count of zero would also come from a log that has no rows yet, so the drain comes first; the
  // query for the create row below shows that there was something to search.
  w.api.drain();
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE instr(IFNULL(details, ''), 'k3yS3cret') > 0"), 0);

  // The audit row is a link of the hash chain.
  EXPECT_EQ(w.text("SELECT details FROM audit_log WHERE action = 'integration.create' AND entity_id = '" + id + "'"),
            "provider=mollie, name=Webshop");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'integration.create' AND row_hash IS NOT NULL "
                    "AND user_id IS NULL AND company_id = 'acme'"),
            1);
}

TEST(IntegrationRoutes, CreateRefusalsWriteNothing) {
  IntegrationsWorld w;
  w.create(kMollie);
  // Taken after the first creation, so the comparison at the end covers just the refused requests.
  const std::string before = w.state();
  struct Case {
    Json change;
    std::string key;
  } cases[] = {
      {{{"sync_interval_minutes", 4}}, "error.integrations.config"},
      {{{"provider", "twinfield"}}, "error.integrations.config"},
      {Json::object(), "error.integrations.storage"},  // the same name again
      {{{"provider", "exact"}}, "error.integrations.unknown_provider"},
      {{{"config", {{"mock_base_url", "http://127.0.0.1:9"}}}, {"name", "Nep"}}, "error.integrations.config"},
  };
  // Each case lays its changes over the valid body, replacing a whole top-level field: the mock
  // address case therefore loses auto_confirm_mode. The empty change repeats the first request and
  // meets the name already in use. The interval of 4 keeps that name as well, yet answers with the
  // config error, so validation comes before storing. A provider that is only in the catalogue,
  // twinfield, gives a config error, while one that is unknown altogether has its own key.
  for (const auto& c : cases) {
    Json body = kMollie;
    for (const auto& [k, v] : c.change.items()) body[k] = v;
    const auto r = w.post("/api/v1/integrations?company_id=acme", body);
    EXPECT_EQ(r.status, 400) << c.change.dump();
    EXPECT_EQ(error_key(r), c.key) << c.change.dump();
  }
  EXPECT_EQ(w.state(), before);
  // Five minutes is the shortest interval.
  Json five = kMollie;
  // A new name is needed, or the request would fail on the duplicate and say nothing about the
  // interval.
  five["name"] = "Vijf";
  five["sync_interval_minutes"] = 5;
  EXPECT_EQ(w.post("/api/v1/integrations?company_id=acme", five).status, 200);
}

TEST(IntegrationRoutes, GuardsOfTheChangingRoutes) {
  IntegrationsWorld w;
  const std::string id = w.create(kMollie);
  const std::string before = w.state();
  // A read-only member may not manage; the bookkeeper may.
  EXPECT_EQ(error_key(w.post("/api/v1/integrations?company_id=acme", kMollie, w.client)), "error.permission_denied");
  EXPECT_EQ(error_key(w.post("/api/v1/integrations/update?company_id=acme&id=" + id, Json{{"name", "x"}}, w.client)),
            "error.permission_denied");
  // The id exists in this company, so the refusal can only come from the missing permission and
  // not from an unknown integration.
  EXPECT_EQ(error_key(w.post("/api/v1/integrations/delete?company_id=acme&id=" + id, Json::object(), w.client)),
            "error.permission_denied");
  EXPECT_EQ(error_key(w.post("/api/v1/integrations/sync?company_id=acme&id=" + id, Json::object(), w.client)),
            "error.permission_denied");
  EXPECT_EQ(error_key(w.post("/api/v1/integrations/match-payouts?company_id=acme&id=" + id, Json::object(), w.client)),
            "error.permission_denied");
  EXPECT_EQ(w.post("/api/v1/integrations?company_id=acme", kMollie, w.reader).status, 403);
  // A company named in the body passes the company-access rule.
  Json foreign = kMollie;
  // The query still names acme, where this user may create, as the last request of this test
  // shows. The 403 therefore comes from the company in the body, which must not become a way
  // around the check on the query.
  foreign["company_id"] = "beta";
  foreign["name"] = "Elders";
  const auto r = w.post("/api/v1/integrations?company_id=acme", foreign, w.booker);
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(error_key(r), "error.access_denied");
  // One comparison covers all the refusals above, so it has to come before the creation that
  // succeeds.
  EXPECT_EQ(w.state(), before);
  Json own = kMollie;
  own["name"] = "Tweede";
  EXPECT_EQ(w.post("/api/v1/integrations?company_id=acme", own, w.booker).status, 200);
}

TEST(IntegrationRoutes, UpdateKeepsClearsAndReplaces) {
  IntegrationsWorld w;
  const std::string id = w.create(kMollie);
  // Hex makes the blob comparable as text. Since sealing the same credentials again gives other
  // bytes, an equal value later proves that the column was left alone and not merely sealed anew.
  const std::string blob = w.text("SELECT hex(credentials_encrypted) FROM integrations WHERE id = '" + id + "'");
  const std::string path = "/api/v1/integrations/update?company_id=acme&id=" + id;

  // An absent field keeps its value: an empty body succeeds and the journal stays MEM.
  auto r = w.post(path, Json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r)["sync_journal_id"], "MEM");
  // Null means something different per field: for credentials it keeps what is stored, while for
  // the journal below it clears the value.
  r = w.post(path, Json{{"credentials", nullptr}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(w.text("SELECT hex(credentials_encrypted) FROM integrations WHERE id = '" + id + "'"), blob);
  r = w.post(path, Json{{"sync_journal_id", nullptr}, {"sync_interval_minutes", 1}, {"enabled", false}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(body_of(r)["sync_journal_id"].is_null());
  EXPECT_EQ(body_of(r)["sync_interval_minutes"], 1);
  EXPECT_EQ(body_of(r)["enabled"], false);
  r = w.post(path, Json{{"credentials", {{"api_key", "test_other"}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(w.text("SELECT hex(credentials_encrypted) FROM integrations WHERE id = '" + id + "'"), blob);
  w.api.drain();
  // Four updates, four rows: the empty one and the one with null credentials are logged too. The
  // details stay null, so no changed values reach the log.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'integration.update' AND details IS NULL"), 4);

  // Another company's integration is not found, and nothing changes.
  const std::string before = w.state();
  // The id is real but belongs to acme. Each route answers as if it did not exist, the same key a
  // deleted integration gives, so the answer does not reveal that another company has it.
  for (const auto& [method, route] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "update"}, {"GET", "get"}, {"POST", "delete"}, {"POST", "sync"}, {"POST", "test"}}) {
    const std::string foreign = "/api/v1/integrations/" + route + "?company_id=beta&id=" + id;
    const auto answer = method == "GET" ? w.get(foreign) : w.post(foreign, Json{{"name", "x"}});
    EXPECT_EQ(answer.status, 400) << route;
    EXPECT_EQ(error_key(answer), "error.integrations.not_found") << route;
  }
  EXPECT_EQ(w.state(), before);

  EXPECT_EQ(w.post("/api/v1/integrations/delete?company_id=acme&id=" + id, Json::object()).body,
            R"({"deleted":true})");
  // Deleting twice is not silently accepted: the second request finds nothing and says so.
  EXPECT_EQ(error_key(w.post("/api/v1/integrations/delete?company_id=acme&id=" + id, Json::object())),
            "error.integrations.not_found");
}

TEST(IntegrationRoutes, ProvidersAndCatalogue) {
  IntegrationsWorld w;
  const auto providers = body_of(w.get("/api/v1/integrations/providers"))["providers"];
  std::vector<std::string> kinds;
  for (const auto& p : providers) kinds.push_back(p["kind"]);
  // The kinds come in alphabetical order, which is why mollie can be read at index 3 below.
  EXPECT_EQ(kinds, (std::vector<std::string>{"employes", "hubspot", "loket", "mollie", "nmbrs", "pipedrive", "shopify",
                                             "stripe", "tink", "woocommerce", "yapily"}));
  EXPECT_EQ(providers[3].dump(), R"({"kind":"mollie","label_key":"integrations.provider.mollie"})");

  const auto items = body_of(w.get("/api/v1/integrations/catalog"))["items"];
  // The catalogue has one entry more than the eleven providers, twinfield, and keeps an order of
  // its own, so the fixed indexes below have to change with it.
  ASSERT_EQ(items.size(), 12u);
  for (const auto& item : items) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : item.items()) keys.push_back(key);
    EXPECT_EQ(keys.back(), "in_registry");
    EXPECT_EQ(keys.size(), 10u);
    // This ties the two lists together: an entry is marked as registered exactly when it is not
    // twinfield, which the creation test expects to be refused.
    EXPECT_EQ(item["in_registry"], item["kind"] != "twinfield") << item["kind"];
  }
  EXPECT_EQ(items[11]["status"], "coming_soon");
  EXPECT_EQ(items[2]["config_fields"][0]["id"], "redirect_uri");
  EXPECT_EQ(items[3]["config_fields"][0]["id"], "redirect_uri");  // Yapily returns there as well
  EXPECT_EQ(items[0]["credential_fields"][0]["kind"], "password");
  // Comparing the dumped text pins the field order and the types, so a renamed or added field
  // shows up here.
  EXPECT_EQ(items[2]["credential_fields"][0].dump(),
            R"({"id":"client_id","label_key":"integrations.field.client_id","kind":"text","required":true})");
  EXPECT_EQ(items[6]["config_fields"].size(), 10u);  // loket: identifier and nine accounts
  EXPECT_EQ(items[6]["config_fields"][0]["id"], "salary_administration_id");
  EXPECT_EQ(items[0]["config_fields"][4]["options"].size(), 2u);
  // The path exists but only answers reading, so posting to it gives 405 and not 404.
  EXPECT_EQ(w.post("/api/v1/integrations/providers", Json::object()).status, 405);
}

}  // namespace
}  // namespace morvinta::integrations_test
