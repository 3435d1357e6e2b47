// API keys through a real server: issued once, used as bearer tokens for
// their own company only, owned by an active user, listed without secrets,
// and revoked.
#include <gtest/gtest.h>

#include "support/auth_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using nlohmann::json;

TEST(AuthApiKeys, IssuedUsedForItsCompanyAndRevoked) {
  AuthWorld w;
  w.api().add_company("acme");
  const std::string admin = w.admin();
  const auto session = w.admin_session();

  auto r = w.post("/api-keys", {{"name", "webshop"}, {"company_id", "acme"}}, session);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto reply = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (auto it = reply.begin(); it != reply.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "id", "api_key", "name", "company_id", "warning"}));
  const std::string key = reply["api_key"];
  const std::string id = reply["id"];
  EXPECT_EQ(key.size(), 73u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef-"), std::string::npos);
  EXPECT_EQ(reply["warning"], "Store this API key safely! It will not be shown again.");
  EXPECT_EQ(w.text("SELECT key_prefix || '|' || user_id FROM api_keys WHERE id = ?1", {id}),
            key.substr(0, 8) + "|" + admin);
  EXPECT_EQ(w.text("SELECT key_hash FROM api_keys WHERE id = ?1", {id}).rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'acme' AND action = 'create' AND "
                    "entity_type = 'api_key' AND entity_id = ?1 AND details = 'webshop'",
                    {id}),
            1);

  // The key works for its own company and is refused for another one.
  const HeaderList bearer{{"authorization", "Bearer " + key}};
  EXPECT_EQ(w.get("/me?company_id=acme", bearer).status, 401);  // reached the route: a key is no session
  EXPECT_EQ(w.get("/me?company_id=default", bearer).status, 403);
  EXPECT_EQ(w.get("/me", bearer).status, 403);
  // Nor does it open the administrative routes.
  EXPECT_EQ(error_key(w.get("/api-keys?company_id=acme", bearer)), "error.auth.invalid_session");

  const auto list = w.get("/api-keys", session);
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.body.find(key.substr(0, 8)), std::string::npos);
  const auto item = list.json()["items"][0];
  EXPECT_EQ(item["id"], id);
  EXPECT_EQ(item["username"], "admin");
  EXPECT_EQ(item["active"], true);
  EXPECT_FALSE(item.contains("key_hash"));
  EXPECT_EQ(w.get("/api-keys?company_id=default", session).body, R"({"items":[]})");

  EXPECT_EQ(w.del("/api-keys/revoke?id=" + id, session).body, R"({"status":"revoked"})");
  EXPECT_EQ(w.get("/me?company_id=acme", bearer).status, 401);
  EXPECT_EQ(w.get("/api-keys?company_id=acme", session).json()["items"][0]["active"], false);
  // No key named, or one that does not exist: nothing was revoked.
  EXPECT_EQ(w.del("/api-keys/revoke", session).status, 404);
  EXPECT_EQ(w.del("/api-keys/revoke?id=nope", session).status, 404);
}

TEST(AuthApiKeys, RefusedForAnUnknownCompanyOrAnUnusableOwner) {
  AuthWorld w;
  const auto session = w.admin_session();
  const auto gone = w.add_user("gone", "pw", {}, {}, false);
  const auto clerk = w.add_user("clerk", "pw", {{"default", "Boekhouder"}});
  struct Case {
    json body;
    HeaderList who;
    int status;
    std::string key;
  };
  const std::vector<Case> cases{
      {{{"name", "k"}, {"company_id", "nope"}}, session, 400, "error.invalid_company_id"},
      {{{"name", "k"}, {"company_id", "default"}, {"user_id", "no-such-user"}}, session, 400,
       "error.auth.invalid_user"},
      {{{"name", "k"}, {"company_id", "default"}, {"user_id", gone}}, session, 400, "error.auth.invalid_user"},
      {{{"name", "k"}, {"company_id", "default"}}, w.session_of(clerk), 403, "error.access_denied"},
  };
  for (const auto& c : cases) {
    const auto r = w.post("/api-keys", c.body, c.who);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
    EXPECT_EQ(error_key(r), c.key) << c.body.dump();
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM api_keys"), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'api_key'"), 0);
  EXPECT_EQ(w.post("/api-keys", {{"name", "k"}}, session).status, 422);

  // A key made for another active user belongs to that user.
  const auto r = w.post("/api-keys", {{"name", "k"}, {"company_id", "default"}, {"user_id", clerk}}, session);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(w.get("/api-keys", session).json()["items"][0]["username"], "clerk");
}

// A key verified a moment ago is remembered, but never past its owner: a
// deactivated or removed owner ends it on the very next request.
TEST(AuthApiKeys, ARememberedKeyEndsWithItsOwner) {
  AuthWorld w;
  const auto owner = w.add_user("robot", "pw", {{"default", "Api"}});
  const HeaderList bearer{{"authorization", "Bearer " + w.api().add_api_key(owner, "default")}};
  const auto status = [&] { return w.client().get("/api/v1/ledger?company_id=default", bearer).status; };
  EXPECT_EQ(status(), 200);
  EXPECT_EQ(status(), 200);
  w.api().exec("UPDATE users SET active = 0 WHERE id = '" + owner + "'");
  EXPECT_EQ(status(), 401);
  w.api().exec("UPDATE users SET active = 1 WHERE id = '" + owner + "'");
  EXPECT_EQ(status(), 200);
  w.api().exec("UPDATE api_keys SET active = 0 WHERE user_id = '" + owner + "'");
  EXPECT_EQ(status(), 401);
  w.api().exec("UPDATE api_keys SET active = 1 WHERE user_id = '" + owner + "'");
  EXPECT_EQ(status(), 200);
  w.api().exec("DELETE FROM users WHERE id = '" + owner + "'");
  EXPECT_EQ(status(), 401);
}
