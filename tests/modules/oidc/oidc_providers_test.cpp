// Provider administration through a real server: save with its defaults,
// the kept and sealed secret, discovery as proof, the issuer check, the
// list, and delete with the provider's account links.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/codec.hpp"
#include "oidc_world.hpp"

using namespace morvinta::harness;
using nlohmann::json;

namespace {

// Opened in binary mode so that the bytes searched are the bytes on disk. A file that cannot be
// opened gives an empty string, in which a search finds nothing.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(OidcProviders, SaveStoresDefaultsAndSealsTheSecret) {
  OidcWorld w;
  // An explicit null is taken like an absent value: the flag is stored as 0, the off state, which
  // the row and the list below both show.
  const auto r = w.save({{"auto_create_users", nullptr}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), json({{"status", "saved"}, {"id", "acme"}}));
  // Joining the columns with bars checks three stored defaults in one comparison.
  EXPECT_EQ(w.text("SELECT scopes || '|' || auto_create_users || '|' || default_role FROM oauth_providers"),
            "openid email profile|0|Boekhouder");
  const auto list = w.call("GET", "/providers");
  ASSERT_EQ(list.status, 200);
  // Comparing whole parsed documents ignores the order of members but fails on an extra one, so a
  // secret member added to the list would show here.
  EXPECT_EQ(list.json(), json::parse(R"({"items":[{"id":"acme","name":"Acme ID","enabled":true,"issuer_url":")" +
                                     w.idp().issuer() +
                                     R"(","client_id":"books-client","scopes":"openid email profile",)"
                                     R"("auto_create_users":false,"default_role":"Boekhouder"}]})"));
  // Searches for a shorter piece of the secret, so a cut or partly masked value would be found as
  // well.
  EXPECT_EQ(list.body.find("s3cret"), std::string::npos);
  // Neither the row nor the database files hold the secret in clear.
  EXPECT_EQ(w.text("SELECT client_secret FROM oauth_providers").rfind("sealed:v1:", 0), 0u);
  // SQLite may still hold the new row in its write-ahead log. The checkpoint moves it into the
  // main file and empties the log, so the scan below reads the row where it finally rests.
  w.auth().api().exec("PRAGMA wal_checkpoint(TRUNCATE)");
  // The database is asked for its own path, and the whole directory is scanned, so side files next
  // to the main one are covered too.
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(w.text("SELECT file FROM pragma_database_list WHERE name = 'main'")).parent_path())) {
    EXPECT_EQ(file_bytes(entry.path()).find("s3cret-value-Q7"), std::string::npos) << entry.path();
  }
}

TEST(OidcProviders, KeepSentinelKeepsTheStoredSecret) {
  OidcWorld w;
  // The sentinel stands for a stored secret, and with no stored row there is nothing to keep. The
  // save is refused instead of storing the sentinel as the secret.
  const auto unknown = w.save({{"client_secret", "__KEEP__"}});
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(error_key(unknown), "error.oauth.provider_needs_secret");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_providers"), 0);

  ASSERT_EQ(w.save().status, 200);
  ASSERT_EQ(w.save({{"client_secret", "__KEEP__"}, {"name", "Renamed"}}).status, 200);
  // The kept secret is the one the token request authenticates with.
  w.sign_on();
  // Asserted first because back() on an empty list is undefined.
  ASSERT_FALSE(w.idp().token_requests().empty());
  // HTTP Basic carries the base64 of id, colon, secret, so equality here proves that the stored
  // secret was opened to its exact original text.
  EXPECT_EQ(w.idp().token_requests().back().authorization,
            "Basic " + morvinta::core::base64_encode(std::string("books-client:s3cret-value-Q7")));
  // The sentinel is matched by exact case. In lower case it is an ordinary secret, is stored as
  // such, and the next token request sends it.
  ASSERT_EQ(w.save({{"client_secret", "__keep__"}}).status, 200);
  w.sign_on();
  EXPECT_EQ(w.idp().token_requests().back().authorization,
            "Basic " + morvinta::core::base64_encode(std::string("books-client:__keep__")));
}

TEST(OidcProviders, AnOlderClearSecretIsReadAndSealedAtTheNextSave) {
  OidcWorld w;
  ASSERT_EQ(w.save().status, 200);
  // Writes around the save to set up a row whose secret lacks the sealed prefix.
  w.auth().api().exec("UPDATE oauth_providers SET client_secret = 'clear-old'");
  // Keeping a secret still rewrites it: the clear text is read, sealed and stored, with no need
  // for the administrator to enter it again.
  ASSERT_EQ(w.save({{"client_secret", "__KEEP__"}}).status, 200);
  // rfind with start 0 can match only at the very beginning, so this is a starts-with test.
  EXPECT_EQ(w.text("SELECT client_secret FROM oauth_providers").rfind("sealed:v1:", 0), 0u);
  w.sign_on();
  // Sealing must not alter the value, so the provider still receives the old text.
  EXPECT_EQ(w.idp().token_requests().back().authorization,
            "Basic " + morvinta::core::base64_encode(std::string("books-client:clear-old")));
}

TEST(OidcProviders, SaveRefusals) {
  OidcWorld w;
  struct Case {
    json changes;
    int status;
    const char* key;
  };
  const Case cases[] = {
      {{{"issuer_url", "https://172.016.0.1"}}, 400, "error.oauth.invalid_issuer_url"},
      {{{"issuer_url", "https://10.1.2.3/realms/x"}}, 400, "error.oauth.invalid_issuer_url"},
      {{{"issuer_url", "https://printer.local"}}, 400, "error.oauth.invalid_issuer_url"},
      {{{"default_role", "Superuser"}}, 400, "error.oauth.invalid_default_role"},
      {{{"issuer_url", w.idp().issuer() + "/other"}}, 400, "error.oauth.discovery_failed"},
  };
  for (const auto& c : cases) {
    // The changes are laid over an otherwise valid body, so the one altered member is what causes
    // the refusal.
    const auto r = w.save(c.changes);
    EXPECT_EQ(r.status, c.status) << c.changes.dump() << r.body;
    EXPECT_EQ(error_key(r), c.key) << c.changes.dump();
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_providers"), 0);

  // Without the permission, or without a session at all.
  const auto clerk = w.auth().add_user("clerk", "pw-clerk", {{"default", "Boekhouder"}});
  auto headers = w.auth().session_of(clerk);
  headers.emplace("Content-Type", "application/json");
  // The body is a valid one, so only the caller's rights can be the reason for the answer: 403 for
  // a known user without the permission, 401 below for no session.
  const auto denied = w.call("POST", "/providers", w.provider_body().dump(), headers);
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(denied.json()["error"], "error.access_denied.admin_only");
  const auto anonymous =
      w.call("POST", "/providers", w.provider_body().dump(), {{"Content-Type", "application/json"}});
  EXPECT_EQ(anonymous.status, 401);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_providers"), 0);
}

TEST(OidcProviders, ProviderDownRefusesTheSave) {
  OidcWorld w;
  // The provider is reachable but answers with an error status, which counts as failed discovery
  // just like no document at all.
  w.idp().set_metadata_status(503);
  const auto r = w.save();
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_key(r), "error.oauth.discovery_failed");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_providers"), 0);
  // A failed metadata step ends discovery, so the keys are not asked for.
  EXPECT_EQ(w.idp().hits("/jwks"), 0);
}

TEST(OidcProviders, DiscoveryFetchesTheWellKnownAddressOfTheIssuerPath) {
  OidcWorld w;
  const std::string base = w.idp().base();
  // The well-known part is added to the issuer's path as it stands. A path ending in a slash
  // therefore gets a double slash, except that the bare root keeps one, and a query stays behind
  // the added part.
  const std::pair<std::string, std::string> cases[] = {
      {base, "/.well-known/openid-configuration"},
      {base + "/", "/.well-known/openid-configuration"},
      {base + "/realms/acme", "/realms/acme/.well-known/openid-configuration"},
      {base + "/realms/acme/", "/realms/acme//.well-known/openid-configuration"},
      {base + "/tenant?x=1", "/tenant/.well-known/openid-configuration?x=1"},
  };
  for (const auto& [issuer, target] : cases) {
    // The outcome of the save is left unchecked, since only the address asked for matters here.
    // The target has to be read right after it, as back() is the latest request.
    w.save({{"issuer_url", issuer}});
    EXPECT_EQ(w.idp().discovery_targets().back(), target) << issuer;
  }
}

TEST(OidcProviders, PlainHttpProvidersNeedTheStartUpOption) {
  OidcWorld w(false);
  const auto r = w.save();
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_key(r), "error.oauth.invalid_issuer_url");
  // The provider is up, so zero hits means that the refusal came before a fetch.
  EXPECT_EQ(w.idp().hits("/.well-known/openid-configuration"), 0);
}

TEST(OidcProviders, DeleteAndIssuerChangeDropTheAccountLinks) {
  OidcWorld w;
  ASSERT_EQ(w.save().status, 200);
  ASSERT_EQ(w.sign_on().callback.status, 200);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_user_links"), 1);

  // A save with the same issuer keeps them; another issuer drops them.
  ASSERT_EQ(w.save({{"name", "Acme"}}).status, 200);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_user_links"), 1);
  // A second provider with an issuer of its own. It has to be running during the save, because the
  // new issuer is proved by discovery first.
  FakeOidcProvider other("/realms/other");
  ASSERT_EQ(w.save({{"issuer_url", other.issuer()}}).status, 200);
  // A subject has meaning only within its issuer. Links kept across the change could sign a
  // stranger with the same subject in as the old user.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_user_links"), 0);

  // The old subject's account stays, unlinked: a new sign-on cannot take it.
  ASSERT_EQ(w.save({{"issuer_url", w.idp().issuer()}}).status, 200);
  // With the link gone the subject counts as new, but the user name from its email is already
  // taken by the old account, so the sign-on ends in a conflict.
  EXPECT_EQ(w.sign_on().callback.status, 409);
  // Under another email the same subject can get a fresh account, and its link becomes the one row
  // that the delete below has to remove.
  w.idp().edit_claims([](json& c) { c["email"] = "ann.new@example.com"; });
  ASSERT_EQ(w.sign_on().callback.status, 200);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_user_links"), 1);
  const auto admin = w.auth().admin_session();
  const auto missing = w.call("DELETE", "/providers/delete", {}, admin);
  EXPECT_EQ(missing.status, 404);
  // A missing id is handled as an empty one: the answer is not found, with the empty id among its
  // parameters, and not a complaint about the request.
  EXPECT_EQ(missing.json()["error_params"], json({{"entity", "OAuthProvider"}, {"id", ""}}));
  const auto deleted = w.call("DELETE", "/providers/delete?id=acme", {}, admin);
  ASSERT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.json(), json({{"status", "deleted"}}));
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_providers"), 0);
  // Deleting the provider takes its links along, so a later provider under the same id starts with
  // none.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_user_links"), 0);
  // The provider is already gone, yet the answer is 401 and not 404: without the admin's headers
  // the call is turned away before the lookup.
  EXPECT_EQ(w.call("DELETE", "/providers/delete?id=acme").status, 401);
}

}  // namespace
