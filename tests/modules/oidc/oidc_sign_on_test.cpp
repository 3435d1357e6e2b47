// The sign-on start and callback through a real server, with the fake
// provider on 127.0.0.1 and the test as the browser.
#include <gtest/gtest.h>

#include <regex>

#include "core/codec.hpp"
#include "core/digest.hpp"
#include "oidc_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using nlohmann::json;

namespace {

// Equals the public_base_url that OidcWorld sets, plus the callback path. It is compared with
// decoded values; the patterns below spell out the percent-encoded form.
const char* kCallback = "https://books.example.com/api/v1/oauth/callback";

// Uses the wall clock because the exp and iat claims are counted in Unix seconds; a steady clock
// has no such origin.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Reads the "error" member of a JSON answer. A body that is not JSON, not an object, or holds a
// non-string "error" makes the JSON library throw, and the raw body is returned instead. An object
// without the member gives an empty string.
std::string error_text(const HttpResult& r) {
  try {
    return r.json().value("error", "");
  } catch (const std::exception&) {
    return r.body;
  }
}

// Hours from now to the newest session's expiry.
double session_hours(OidcWorld& w) {
  // julianday counts in days, so the difference times 24 is hours: a third of a day reads as 8.
  // The highest rowid is taken whoever owns the session, so call this right after the sign-on
  // under test, before another save opens an administrator session.
  return std::stod(w.text(
      "SELECT (julianday(expires_at) - julianday('now')) * 24 FROM sessions ORDER BY rowid DESC LIMIT 1"));
}

// Reads the Location header over a plain socket, since the percent-encoding itself is checked here
// and the test client would already have decoded it.
TEST(OidcStart, RedirectsWithPkceStateNonceAndABrowserCookie) {
  OidcWorld w;
  ASSERT_EQ(w.save().status, 200);
  const auto r = w.start();
  ASSERT_EQ(r.status, 307) << r.body;
  EXPECT_TRUE(r.body.empty());
  const std::string location = w.raw_start_location();
  // 32 bytes in unpadded base64url take 43 characters, which is the length of a SHA-256 challenge.
  // The state is the provider id, an encoded "|" and a version 4 UUID: the "4" and the [89ab] are
  // its version and variant digits.
  const std::regex shape(
      "^" + w.idp().issuer() +
      R"(/authorize\?response_type=code&client_id=books-client&redirect_uri=https%3A%2F%2Fbooks\.example\.com%2Fapi%2Fv1%2Foauth%2Fcallback)"
      R"(&code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=S256&scope=openid\+email\+profile)"
      R"(&state=acme%7C[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}&nonce=[A-Za-z0-9_-]{43}$)");
  EXPECT_TRUE(std::regex_match(location, shape)) << location;
  // The cookie ties the start to one browser. Its path covers the sign-on routes only, and it
  // lasts 600 seconds, so a sign-on has ten minutes to come back.
  const std::string cookie = r.header("set-cookie");
  EXPECT_TRUE(std::regex_match(cookie, std::regex(R"(morvinta_oauth_browser=[A-Za-z0-9_-]{43}; Path=/api/v1/oauth; )"
                                                  R"(Max-Age=600; HttpOnly; SameSite=Lax; Secure)")))
      << cookie;
  // Every start is its own: new state, challenge and nonce.
  const std::string second = w.raw_start_location();
  for (const char* name : {"state", "code_challenge", "nonce"}) {
    EXPECT_NE(query_param(location, name), query_param(second, name)) << name;
  }
}

TEST(OidcStart, ScopeTextAlwaysAsksForOpenid) {
  OidcWorld w;
  const std::pair<const char*, const char*> cases[] = {
      {"openid email profile", "openid email profile"},
      {"email profile", "openid email profile"},
      {"email\t\n  profile ", "openid email profile"},
      {"myopenidx", "myopenidx"},
      {"", "openid "},
  };
  // Saving again under the same id changes the provider in place, so one world serves all cases.
  // The third case shows blanks being normalised: a tab, a line feed and doubled spaces between
  // names become single spaces, and the one at the end goes.
  for (const auto& [stored, sent] : cases) {
    ASSERT_EQ(w.save({{"scopes", stored}}).status, 200);
    EXPECT_EQ(query_param(w.start().header("location"), "scope"), sent) << stored;
  }
}

TEST(OidcStart, RefusesUnknownProvidersAndForeignReturnAddresses) {
  OidcWorld w;
  ASSERT_EQ(w.save({{"id", "off"}, {"enabled", false}}).status, 200);
  ASSERT_EQ(w.save().status, 200);
  // A disabled provider and an unknown one get the same status and entity.
  for (const char* query : {"provider=off", "provider=nobody"}) {
    const auto r = w.start(query);
    EXPECT_EQ(r.status, 404) << query;
    EXPECT_EQ(r.json()["error_params"]["entity"], "OAuth provider");
  }
  // Without a provider parameter the query cannot be read at all, hence 400 and not the 404 of an
  // unknown provider.
  const auto missing = w.start("");
  EXPECT_EQ(missing.status, 400);
  EXPECT_NE(missing.body.find("Failed to deserialize query string: "), std::string::npos);

  // The return address is this server's own callback, normalised.
  EXPECT_EQ(w.start("provider=acme&redirect_uri=HTTPS%3A%2F%2FBooks.Example.com%2Fapi%2Fv1%2Foauth%2Fcallback").status,
            307);
  // The right path is not enough: a foreign host in front of it is refused, and so is the path
  // without scheme and host.
  for (const char* other : {"https%3A%2F%2Fevil.example%2Fapi%2Fv1%2Foauth%2Fcallback", "%2Fapi%2Fv1%2Foauth%2Fcallback",
                            ""}) {
    const auto r = w.start(std::string("provider=acme&redirect_uri=") + other);
    EXPECT_EQ(r.status, 400) << other;
    EXPECT_EQ(error_key(r), "error.oauth.invalid_redirect_uri") << other;
  }
  // Done last, because a start needs this setting for its return address and the checks above
  // would fail without it.
  w.auth().set_setting("public_base_url", "");
  const auto unset = w.start();
  EXPECT_EQ(unset.status, 400);
  EXPECT_EQ(error_key(unset), "error.oauth.public_base_url_missing");
}

TEST(OidcStart, DiscoveryFailuresReachTheBrowser) {
  OidcWorld w;
  ASSERT_EQ(w.save().status, 200);
  const std::string well_known = w.idp().issuer() + "/.well-known/openid-configuration";
  // One way for the provider to fail. `fault` sets it up, `text` is the end of the expected
  // message, and `key_set_fetched` tells whether discovery got far enough to ask for /jwks.
  struct Case {
    std::function<void(FakeOidcProvider&)> fault;
    std::string text;
    bool key_set_fetched;
  };
  // The first four faults lie in the metadata and must stop discovery before the key set is
  // requested; the last has good metadata and fails at the keys. A single trailing slash makes the
  // issuer a mismatch, so the comparison is exact.
  const Case cases[] = {
      {[](FakeOidcProvider& p) { p.set_metadata_status(404); },
       "HTTP status client error (404 Not Found) for url (" + well_known + ")", false},
      {[](FakeOidcProvider& p) { p.edit_metadata([](json& m) { m.erase("jwks_uri"); }); },
       "error decoding response body", false},
      {[](FakeOidcProvider& p) { p.set_metadata_body(p.issuer().empty() ? "" : "{\"issuer\":1}"); },
       "error decoding response body", false},
      {[](FakeOidcProvider& p) { p.edit_metadata([&p](json& m) { m["issuer"] = p.issuer() + "/"; }); },
       "issuer mismatch", false},
      {[](FakeOidcProvider& p) { p.set_jwks_status(500); },
       "HTTP status server error (500 Internal Server Error) for url (" + w.idp().issuer() + "/jwks)", true},
  };
  for (const auto& c : cases) {
    FakeOidcProvider& idp = w.idp();
    // The hit counter runs on across cases, so only its growth during this start says whether the
    // keys were fetched.
    const int before = idp.hits("/jwks");
    c.fault(idp);
    const auto r = w.start();
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(error_text(r), "OIDC client error: OIDC discovery error: " + c.text);
    EXPECT_EQ(idp.hits("/jwks") > before, c.key_set_fetched) << c.text;
    // Puts the provider back to normal; otherwise an earlier fault would hide the one the next
    // case means to show.
    idp.set_metadata_status(200);
    idp.set_metadata_body(std::nullopt);
    idp.edit_metadata(nullptr);
    idp.set_jwks_status(200);
  }
}

TEST(OidcStart, MetadataMayEndInBlanksButNothingElse) {
  OidcWorld w;
  ASSERT_EQ(w.save().status, 200);
  // Written out by hand because the test has to control the exact bytes after the closing brace.
  const std::string doc = json({{"issuer", w.idp().issuer()},
                                {"authorization_endpoint", w.idp().issuer() + "/authorize"},
                                {"token_endpoint", w.idp().issuer() + "/token"},
                                {"jwks_uri", w.idp().issuer() + "/jwks"},
                                {"response_types_supported", {"code"}}})
                              .dump();
  w.idp().set_metadata_body(doc + " \r\n\t");
  EXPECT_EQ(w.start().status, 307);
  // A second JSON value after the document makes the whole answer unreadable, even though the
  // first value is complete.
  w.idp().set_metadata_body(doc + " {}");
  const auto r = w.start();
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(error_text(r), "OIDC client error: OIDC discovery error: error decoding response body");
  // Answers stop at 1 MiB.
  w.idp().set_metadata_body(doc + std::string(1024 * 1024, ' '));
  // Blanks alone would be accepted, so only the size can fail here: the document plus 1 MiB of
  // padding is over the limit. The message differs from the decoding error above, which shows that
  // reading stopped before parsing.
  const auto large = w.start();
  EXPECT_EQ(large.status, 401);
  EXPECT_EQ(error_text(large), "OIDC client error: OIDC discovery error: request or response body error");
}

TEST(OidcStart, LimitedPerClientAddress) {
  OidcWorld w;
  ASSERT_EQ(w.save().status, 200);
  // Naming the address switches off the rotation in OidcWorld::start, so all twenty requests count
  // against one client. The 21st is refused, while the neighbouring address still has its own
  // allowance.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(w.start("provider=acme", "203.0.113.7").status, 307) << i;
  const auto limited = w.start("provider=acme", "203.0.113.7");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(error_key(limited), "error.rate_limited");
  EXPECT_EQ(w.start("provider=acme", "203.0.113.8").status, 307);
}

TEST(OidcCallback, FirstSignOnCreatesALinkedUserAndASession) {
  OidcWorld w;
  ASSERT_EQ(w.save().status, 200);
  const auto run = w.sign_on();
  ASSERT_EQ(run.callback.status, 200) << run.callback.body;
  EXPECT_EQ(run.callback.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(run.callback.header("cache-control"), "no-store");
  // Max-Age=0 tells the browser to drop the cookie. The path must be the one it was set with, or
  // the browser would keep the original.
  EXPECT_EQ(run.callback.header("set-cookie"),
            "morvinta_oauth_browser=; Path=/api/v1/oauth; Max-Age=0; HttpOnly; SameSite=Lax");

  // The token request: exactly the four pairs, Basic client authentication.
  const auto requests = w.idp().token_requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto location = run.start.header("location");
  const std::string code = query_param(run.back, "code");
  // The code the provider handed out is put into the pattern, so the server must pass on that very
  // code. The group captures the verifier for the next check.
  const std::regex body_shape("^grant_type=authorization_code&code=" + code +
                              "&code_verifier=([A-Za-z0-9_-]{43})&redirect_uri=https%3A%2F%2Fbooks\\.example\\.com%"
                              "2Fapi%2Fv1%2Foauth%2Fcallback$");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(requests[0].body, m, body_shape)) << requests[0].body;
  // The S256 rule of PKCE: the challenge sent at the start is the base64url SHA-256 of the
  // verifier revealed only now, which proves both requests come from the same sign-on.
  EXPECT_EQ(core::base64url_encode(core::sha256_raw(m[1].str())), query_param(location, "code_challenge"));
  EXPECT_EQ(query_param(location, "redirect_uri"), kCallback);
  EXPECT_EQ(requests[0].authorization, "Basic " + core::base64_encode(std::string("books-client:s3cret-value-Q7")));
  EXPECT_EQ(requests[0].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].accept, "application/json");

  // The e-mail claim becomes the user name of a created account; the linking test below covers the
  // case without an e-mail.
  const std::string user_id = w.text("SELECT id FROM users WHERE username = 'ann@example.com'");
  ASSERT_FALSE(user_id.empty());
  EXPECT_EQ(w.text("SELECT display_name FROM users WHERE id = ?1", {user_id}), "Ann Example");
  EXPECT_EQ(w.text("SELECT provider_id || '|' || subject || '|' || email FROM oauth_user_links WHERE user_id = ?1",
                   {user_id}),
            "acme|sub-1|ann@example.com");
  const std::string session = w.text("SELECT id FROM sessions WHERE user_id = ?1", {user_id});
  EXPECT_EQ(w.text("SELECT verified FROM sessions WHERE id = ?1", {session}), "1");
  const std::string expires = w.text("SELECT expires_at FROM sessions WHERE id = ?1", {session});
  EXPECT_TRUE(expires.ends_with("+00:00")) << expires;
  // 24 hours is the length when no setting is stored. The tolerance of 0.05 hours is three
  // minutes, for the time the test itself takes.
  EXPECT_NEAR(session_hours(w), 24.0, 0.05);
  // A first sign-on leaves two audit entries, one for the creation and one for the login.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'oauth_create' AND entity_id = ?1", {user_id}), 1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'oauth_login' AND entity_id = ?1", {user_id}), 1);
  // The page hands the session to the web client through localStorage and then goes to "/". The
  // whole text is compared, so a changed key name, member order or escape shows up here.
  EXPECT_EQ(run.callback.body,
            "<!DOCTYPE html><html><head><title>Logging in...</title></head><body><script>localStorage.setItem("
            "'sessionId','" + session + "');localStorage.setItem('currentUser','{\"id\":\"" + user_id +
                "\",\"username\":\"ann@example.com\",\"display_name\":\"Ann Example\",\"groups\":[],\"companies\":[]}"
                "');window.location.href='/';</script><p>Logging in... <a href=\"/\">Click here</a> if you are not "
                "redirected.</p></body></html>");
  // The session works as any other.
  EXPECT_EQ(w.client().get("/api/v1/auth/me", {{"x-session-id", session}}).status, 200);
}

TEST(OidcCallback, StateMustBeFreshAndFromTheSameBrowser) {
  OidcWorld w;
  ASSERT_EQ(w.save().status, 200);
  const auto run = w.sign_on();
  ASSERT_EQ(run.callback.status, 200);
  // The state is used up by the first callback. The cookie is the right one, so nothing but the
  // reuse can cause the refusal.
  const auto replay = w.callback(run.back, run.cookie);
  EXPECT_EQ(replay.status, 401);
  EXPECT_EQ(error_text(replay), "Invalid OAuth provider in state");

  const auto no_state = w.call("GET", "/callback?code=abc");
  EXPECT_EQ(no_state.status, 401);
  EXPECT_EQ(error_text(no_state), "Invalid OAuth provider in state");

  // This is how a provider reports a refusal: an error and no code. The code is required when the
  // query is read, so the answer is 400, whereas a missing state above gets as far as the state
  // check and gives 401.
  const auto no_code = w.call("GET", "/callback?state=acme%7Cx&error=access_denied");
  EXPECT_EQ(no_code.status, 400);
  EXPECT_TRUE(no_code.body.starts_with("Failed to deserialize query string: ")) << no_code.body;
  EXPECT_NE(no_code.body.find("code"), std::string::npos);

  // Another browser (no cookie, or another one) cannot finish it.
  const auto before = w.written_rows();
  // Each round makes a new start, so the state is unused and only the cookie can be the reason for
  // the refusal.
  for (const std::string cookie : {std::string(), std::string("morvinta_oauth_browser=forged")}) {
    auto start = w.start();
    const std::string back = w.idp().authorize(start.header("location"));
    const auto r = w.callback(back, cookie);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(error_text(r), "Invalid OAuth provider in state");
  }
  // A provider turned off between start and callback.
  const auto start = w.start();
  // Keeps the name=value pair before the first ";", which is what a browser sends back; the
  // attributes after it stay behind.
  const std::string cookie = start.header("set-cookie").substr(0, start.header("set-cookie").find(';'));
  const std::string back = w.idp().authorize(start.header("location"));
  ASSERT_EQ(w.save({{"enabled", false}}).status, 200);
  const auto disabled = w.callback(back, cookie);
  EXPECT_EQ(disabled.status, 401);
  EXPECT_EQ(error_text(disabled), "Invalid OAuth provider in state");
  // Covers the three refused callbacks and the save between them; that save opens an administrator
  // session, which the count leaves out.
  EXPECT_EQ(w.written_rows(), before);
}

// One token variation: `setup` changes what the fake provider issues, and `accepted` says whether
// the sign-on must succeed. The name appears in the trace when a check fails.
struct TokenCase {
  const char* name;
  std::function<void(FakeOidcProvider&)> setup;
  bool accepted;
};

TEST(OidcCallback, IdTokenChecks) {
  OidcWorld w;
  ASSERT_EQ(w.save({{"auto_create_users", false}}).status, 200);
  // The subject is linked to an existing user, so an accepted token writes a
  // session and a refused one writes nothing.
  const auto user = w.auth().add_user("linked", "pw-linked");
  w.auth().api().exec("INSERT INTO oauth_user_links (provider_id, subject, user_id) VALUES ('acme', 'sub-1', '" +
                      user + "')");
  // Builds a setup that overwrites one claim. Both lambdas capture by copy because they run after
  // this call has returned.
  const auto claim = [](const char* name, json value) {
    return [=](FakeOidcProvider& p) { p.edit_claims([=](json& c) { c[name] = value; }); };
  };
  // The times are computed once, when the table is built. An exp one second in the past is
  // refused, so expiry has no leeway, while iat may run ahead by 30 seconds but not by 120. A list
  // of audiences needs an azp naming this client, and a wrong azp is refused even when the
  // audience is right.
  const TokenCase cases[] = {
      {"RS256", [](FakeOidcProvider&) {}, true},
      {"ES256", [](FakeOidcProvider& p) { p.set_signing(TokenSigning::es256); }, true},
      {"exp in five minutes", claim("exp", now_seconds() + 300), true},
      {"iat 30 s ahead", claim("iat", now_seconds() + 30), true},
      {"aud list with azp", [](FakeOidcProvider& p) {
         p.edit_claims([](json& c) {
           c["aud"] = {"other-client", "books-client"};
           c["azp"] = "books-client";
         });
       }, true},
      {"invalid_grant", [](FakeOidcProvider& p) { p.set_token_reply(R"({"error":"invalid_grant"})"); }, false},
      {"wrong iss", claim("iss", "https://elsewhere.example"), false},
      {"aud list without azp", claim("aud", json::array({"other-client", "books-client"})), false},
      {"azp another client", claim("azp", "other-client"), false},
      {"aud another client", claim("aud", "other-client"), false},
      {"exp a second ago", claim("exp", now_seconds() - 1), false},
      {"iat two minutes ahead", claim("iat", now_seconds() + 120), false},
      {"iat missing", [](FakeOidcProvider& p) { p.edit_claims([](json& c) { c.erase("iat"); }); }, false},
      {"nonce wrong", claim("nonce", "not-the-nonce"), false},
      {"nonce missing", [](FakeOidcProvider& p) { p.edit_claims([](json& c) { c.erase("nonce"); }); }, false},
      {"alg none", [](FakeOidcProvider& p) { p.set_signing(TokenSigning::none); }, false},
      {"HS256 with the public key", [](FakeOidcProvider& p) { p.set_signing(TokenSigning::hs256_with_public_key); },
       false},
      {"unknown kid", [](FakeOidcProvider& p) { p.set_signing(TokenSigning::unknown_kid); }, false},
      {"RSA key under ES256", [](FakeOidcProvider& p) { p.set_signing(TokenSigning::rsa_under_es256); }, false},
      {"changed payload", [](FakeOidcProvider& p) { p.set_signing(TokenSigning::changed_payload); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& idp = w.idp();
    c.setup(idp);
    // Counted anew for each case, since accepted cases before it have added sessions.
    const auto sessions = w.count("SELECT COUNT(*) FROM sessions");
    const auto run = w.sign_on();
    if (c.accepted) {
      EXPECT_EQ(run.callback.status, 200) << run.callback.body;
      EXPECT_EQ(w.count("SELECT COUNT(*) FROM sessions"), sessions + 1);
    } else {
      EXPECT_EQ(run.callback.status, 401);
      EXPECT_TRUE(error_text(run.callback).starts_with("Token exchange failed: ")) << error_text(run.callback);
      EXPECT_EQ(w.count("SELECT COUNT(*) FROM sessions"), sessions);
    }
    // Clears all three kinds of change, whichever the case used, so that the next one starts from
    // a valid RS256 token.
    idp.edit_claims(nullptr);
    idp.set_signing(TokenSigning::rs256);
    idp.set_token_reply(std::nullopt);
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM users"), 2);  // admin and the linked user

  // A well-formed reply that lacks the ID token has its own message, apart from the "Token
  // exchange failed" cases above.
  w.idp().set_token_reply(R"({"access_token":"a","token_type":"Bearer"})");
  const auto no_id_token = w.sign_on().callback;
  EXPECT_EQ(no_id_token.status, 401);
  EXPECT_EQ(error_text(no_id_token), "No ID token in response");
}

TEST(OidcLinking, AccountsAreFoundOnlyThroughLinks) {
  OidcWorld w;
  ASSERT_EQ(w.save({{"auto_create_users", false}}).status, 200);
  auto before = w.written_rows();
  // With creation off, an unknown subject is turned away. The message names the subject, which the
  // administrator needs to make the link.
  const auto unlinked = w.sign_on().callback;
  EXPECT_EQ(unlinked.status, 401);
  EXPECT_EQ(error_text(unlinked),
            "No local account linked to this SSO account (sub-1). Ask the administrator to link your account.");
  EXPECT_EQ(w.written_rows(), before);

  // An e-mail equal to a local user name never signs in as that user.
  ASSERT_EQ(w.save().status, 200);
  // The new user has the name that creation would choose, so the sign-on ends in a conflict
  // instead of taking over the account. The count is taken again afterwards because this user adds
  // a row.
  const auto local = w.auth().add_user("ann@example.com", "pw-ann");
  const std::string hash = w.text("SELECT password_hash FROM users WHERE id = ?1", {local});
  before = w.written_rows();
  const auto taken = w.sign_on().callback;
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(error_key(taken), "error.already_exists");
  EXPECT_EQ(w.written_rows(), before);
  EXPECT_EQ(w.text("SELECT password_hash FROM users WHERE id = ?1", {local}), hash);

  // A linked subject signs in again without new users or links.
  w.idp().edit_claims([](json& c) {
    c["email"] = nullptr;
    c["name"] = "A'B<\\";
  });
  const auto first = w.sign_on().callback;
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_NE(first.body.find(R"("display_name":"A\'B\u003c\\\\")"), std::string::npos) << first.body;
  // In SQL the doubled quote stands for one quote, and the backslash is an ordinary character.
  EXPECT_EQ(w.text("SELECT username FROM users WHERE display_name = 'A''B<\\'"), "sub-1");
  EXPECT_EQ(w.text("SELECT COALESCE(email, 'null') FROM oauth_user_links"), "null");
  const auto users = w.count("SELECT COUNT(*) FROM users");
  ASSERT_EQ(w.sign_on().callback.status, 200);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM users"), users);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_user_links"), 1);
}

TEST(OidcLinking, SessionLengthSecondFactorAndInactiveUsers) {
  OidcWorld w;
  ASSERT_EQ(w.save().status, 200);
  ASSERT_EQ(w.sign_on().callback.status, 200);
  const std::string user = w.text("SELECT user_id FROM oauth_user_links");
  // "8" is used as it stands; "8.5" is not a whole number and falls back to the 24 hours of an
  // unset value.
  for (const auto& [setting, hours] : std::vector<std::pair<std::string, double>>{{"8", 8}, {"8.5", 24}}) {
    w.auth().set_setting("session_duration_hours", setting);
    ASSERT_EQ(w.sign_on().callback.status, 200);
    EXPECT_NEAR(session_hours(w), hours, 0.05) << setting;
  }
  // The provider signed the user in: no second factor is asked.
  w.auth().api().exec("UPDATE users SET totp_enabled = 1, totp_secret = 'JBFHX9CSUMMI2IFV' WHERE id = '" + user + "'");
  ASSERT_EQ(w.sign_on().callback.status, 200);
  // Sessions pile up over these sign-ons, so the newest row is the one made after the second
  // factor was turned on.
  EXPECT_EQ(w.text("SELECT verified FROM sessions ORDER BY rowid DESC LIMIT 1"), "1");

  // The link still exists, so the subject is recognised; the refusal comes from the account's
  // state and must leave no session behind.
  w.auth().api().exec("UPDATE users SET active = 0 WHERE id = '" + user + "'");
  const auto sessions = w.count("SELECT COUNT(*) FROM sessions");
  const auto inactive = w.sign_on().callback;
  EXPECT_EQ(inactive.status, 401);
  EXPECT_EQ(error_key(inactive), "error.auth.account_deactivated");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sessions"), sessions);
}

}  // namespace
