// Password sign-in, lock-out, the session check, logout, first-run set-up
// and the single-user automatic sign-in, through a real server.
#include <gtest/gtest.h>

#include <algorithm>

#include "http/request_identity.hpp"
#include "modules/auth/common.hpp"
#include "core/dates.hpp"
#include "support/auth_world.hpp"
#include "support/parallel.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using nlohmann::json;

namespace {

// The keys of a reply's object (at a JSON pointer), in the order sent.
std::vector<std::string> keys_in_order(const std::string& body, const std::string& pointer = "") {
  // ordered_json keeps the keys as they were sent, while plain json would sort them by name and
  // hide a changed order. An empty pointer stands for the whole body, "/user" for the object
  // inside it.
  const auto object = nlohmann::ordered_json::parse(body).at(nlohmann::ordered_json::json_pointer(pointer));
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Hours from now to an RFC 3339 expiry, rounded.
long hours_until(const std::string& expires_at) {
  const auto t = core::parse_rfc3339(expires_at);
  EXPECT_TRUE(t.has_value()) << expires_at;
  // A little time passes between the sign-in and this call, so a 24 hour session has slightly less
  // left, say 23.999 hours. Rounding gives 24 where cutting off would give 23.
  return std::lround(std::chrono::duration<double, std::ratio<3600>>(*t - core::now()).count());
}

}  // namespace

TEST(AuthLogin, SignsInAndTheCheckAndMeAgree) {
  AuthWorld w;
  w.api().add_company("acme");
  // The group belongs to the default company while the access list names acme. The reply has to
  // show only acme under companies, so a group does not add its company there.
  const auto anna = w.add_user("anna", "correct horse", {{"default", "Boekhouder"}}, {"acme"});
  const auto signed_in = w.post("/login", {{"username", "anna"}, {"password", "correct horse"}});
  ASSERT_EQ(signed_in.status, 200) << signed_in.body;
  EXPECT_EQ(keys_in_order(signed_in.body), (std::vector<std::string>{"status", "session_id", "user"}));
  EXPECT_EQ(keys_in_order(signed_in.body, "/user"),
            (std::vector<std::string>{"id", "username", "display_name", "groups", "companies", "locale"}));
  const auto reply = signed_in.json();
  EXPECT_EQ(reply["status"], "ok");
  EXPECT_EQ(reply["session_id"].get<std::string>().size(), 36u);
  // Compares the values only, since plain json ignores the order of keys; the order was checked
  // just above.
  EXPECT_EQ(reply["user"], json::parse(R"({"id":"user-anna","username":"anna","display_name":"anna",
      "groups":["Boekhouder"],"companies":["acme"],"locale":"nl-NL"})"));
  // No lifetime has been set in this world, so this is the default.
  EXPECT_EQ(hours_until(w.text("SELECT expires_at FROM sessions WHERE id = ?1", {reply["session_id"]})), 24);

  const HeaderList session{{"x-session-id", reply["session_id"].get<std::string>()}};
  const auto check = w.get("/check", session);
  const auto me = w.get("/me", session);
  ASSERT_EQ(check.status, 200) << check.body;
  EXPECT_EQ(me.status, check.status);
  // The two routes must answer byte for byte alike. Unlike the sign-in reply, their body has no
  // list of companies.
  EXPECT_EQ(me.body, check.body);
  EXPECT_EQ(check.body,
            R"({"valid":true,"user_id":"user-anna","username":"anna","display_name":"anna","groups":["Boekhouder"],)"
            R"("locale":"nl-NL"})");
  // No forwarded address was sent, so the loopback address of the connection itself is recorded.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'login' AND entity_id = ?1 AND details = ?2",
                    {anna, "anna, ip=127.0.0.1"}),
            1);
}

TEST(AuthLogin, RefusalsOfOneAttempt) {
  AuthWorld w;
  w.add_user("anna", "right-password");
  w.add_user("gone", "right-password", {}, {}, false);
  const auto odd = w.add_user("odd", "right-password");
  // Puts a value in place of the hash that cannot be read as one, so verifying fails with an error
  // and not with a plain mismatch.
  w.api().exec("UPDATE users SET password_hash = 'plain-text' WHERE id = '" + odd + "'");
  struct Case {
    std::string username, password;
    int status;
    std::string key;
  };
  // The deactivated user gets the same answer for the right and the wrong password, so that state
  // is settled before the password matters. An unknown name and a wrong password share one answer,
  // which does not give away which names exist.
  const std::vector<Case> cases{
      {"nobody", "x", 401, "error.auth.invalid_credentials"},
      {"Anna", "right-password", 401, "error.auth.invalid_credentials"},  // names match exactly
      {"anna", "wrong", 401, "error.auth.invalid_credentials"},
      {"gone", "right-password", 401, "error.auth.account_deactivated"},
      {"gone", "wrong", 401, "error.auth.account_deactivated"},
      // The hashing library's own complaint never reaches the client.
      {"odd", "right-password", 401, "error.auth.invalid_credentials"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // Each from its own address, so no case is limited by another.
    const auto r = w.post("/login", {{"username", c.username}, {"password", c.password}},
                          forwarded_from("203.0.113." + std::to_string(i + 1)));
    EXPECT_EQ(r.status, c.status) << c.username;
    EXPECT_EQ(error_key(r), c.key) << c.username;
    EXPECT_EQ(r.json()["error"], c.key) << r.body;
  }
  // Two attempts were made on this account, and neither counts as a failure because it is
  // deactivated.
  EXPECT_EQ(w.count("SELECT failed_login_attempts FROM users WHERE id = 'user-gone'"), 0);
  // An unreadable hash says nothing about the password, so it must not bring the account closer to
  // a lock.
  EXPECT_EQ(w.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {odd}), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_failed' AND entity_id = 'nobody' "
                    "AND details = 'unknown user, ip=203.0.113.1'"),
            1);
  // A body that does not fit is refused before anything is counted.
  const auto bad = w.client().request("POST", "/api/v1/auth/login", R"({"username":"anna"})",
                                      {{"Content-Type", "application/json"}});
  EXPECT_EQ(bad.status, 422);
}

// Three guards are told apart here: the limit per address, the limit per user name, and the lock
// stored with the account. Each is reached by clearing or avoiding those that answer before it, so
// the order of the steps matters.
TEST(AuthLogin, FiveWrongPasswordsLockTheAccountAndTheSixthIsRefused) {
  AuthWorld w;
  const auto bob = w.add_user("bob", "right-password");
  // Only the password and the address vary. A fresh address avoids the limit per address but not
  // the one for bob.
  const auto attempt = [&](const std::string& password, const std::string& address) {
    return w.post("/login", {{"username", "bob"}, {"password", password}}, forwarded_from(address));
  };
  // All five come from one address, which fills the count of the address, that of the name and the
  // one in the users row together.
  for (int i = 1; i <= 5; ++i) {
    const auto r = attempt("wrong", "203.0.113.7");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(error_key(r), "error.auth.invalid_credentials");
  }
  EXPECT_EQ(w.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {bob}), 5);
  const std::string locked_until = w.text("SELECT locked_until FROM users WHERE id = ?1", {bob});
  // The cast cuts off part minutes. With 14 minutes and 59 seconds left it would give 14; the
  // added 30 seconds make it 15 minutes and 29 seconds, which gives 15.
  const auto lock_minutes = std::chrono::duration_cast<std::chrono::minutes>(
      *core::parse_rfc3339(locked_until) - core::now() + std::chrono::seconds(30));
  EXPECT_EQ(lock_minutes.count(), 15) << locked_until;

  // The sixth: limited by the address, and from elsewhere by the user name.
  auto r = attempt("right-password", "203.0.113.7");
  // The password is right, so the refusal shows that the limit is applied before any password is
  // checked.
  EXPECT_EQ(r.status, 429);
  // The limiter's reply carries two different keys: error_key() finds the general one, while the
  // "error" field holds the one for signing in. The account lock further down gives the latter for
  // error_key() too, with status 401.
  EXPECT_EQ(error_key(r), "error.rate_limited");
  EXPECT_EQ(r.json()["error"], "error.auth.rate_limited");
  // This address has not been used before, so only the limit on the user name can refuse it.
  r = attempt("right-password", "198.51.100.9");
  EXPECT_EQ(r.status, 429);
  // Each blocked attempt is recorded once, under the guard that stopped it: the address for the
  // first, the user name for the second.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_blocked' AND entity_type = 'ip'"), 1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_blocked' AND entity_type = 'user'"), 1);

  // The limiter's window has passed (as after a restart): the lock still holds.
  w.api().state().login_limiter->reset("203.0.113.7");
  // Names are counted under a "user:" prefix beside the addresses. Both entries have to go, or the
  // limiter would answer 429 before the lock is looked at.
  w.api().state().login_limiter->reset("user:bob");
  r = attempt("right-password", "203.0.113.7");
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(error_key(r), "error.auth.rate_limited");
  // The details set this row apart from the two that the limiter wrote earlier under the same
  // action.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_blocked' AND details = 'account locked'"),
            1);

  // The lock has run out: one wrong password locks again, the right one clears.
  w.api().exec("UPDATE users SET locked_until = '2000-01-01T00:00:00+00:00' WHERE id = '" + bob + "'");
  // An expired lock does not restart the count: it goes from 5 to 6, is still at or above five,
  // and so locks the account again at once.
  EXPECT_EQ(attempt("wrong", "192.0.2.1").status, 401);
  EXPECT_EQ(w.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {bob}), 6);
  // Compares text, which works because both times have the same UTC form, where alphabetical order
  // is also order in time.
  EXPECT_GT(w.text("SELECT locked_until FROM users WHERE id = ?1", {bob}), core::format_rfc3339_utc(core::now()));
  // The wrong password has just set a new lock, which would refuse even the right password, so it
  // has to run out as well.
  w.api().exec("UPDATE users SET locked_until = '2000-01-01T00:00:00+00:00' WHERE id = '" + bob + "'");
  EXPECT_EQ(attempt("right-password", "192.0.2.2").status, 200);
  EXPECT_EQ(w.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {bob}), 0);
  EXPECT_EQ(w.text("SELECT locked_until FROM users WHERE id = ?1", {bob}), "");
}

namespace {

// Replies that show a password was checked (right or wrong), and lock-out answers.
std::size_t checked(const std::vector<HttpResult>& results) {
  // Unknown names get the same key as wrong passwords, so for them this counts the attempts that
  // were let through to an answer.
  return static_cast<std::size_t>(std::count_if(results.begin(), results.end(), [](const HttpResult& r) {
    return r.status == 200 || error_key(r) == "error.auth.invalid_credentials";
  }));
}
// Accepts both forms of lock-out, 429 from the limiter and 401 from the account lock. It reads the
// "error" field because that is the same in both. When the two counts add up to the number of
// requests, no reply was of another kind.
std::size_t locked_out(const std::vector<HttpResult>& results) {
  return static_cast<std::size_t>(std::count_if(results.begin(), results.end(), [](const HttpResult& r) {
    return (r.status == 429 || r.status == 401) && r.json().value("error", "") == "error.auth.rate_limited";
  }));
}

}  // namespace

// Guesses sent at the same moment must not slip past a count that is read first and raised later.
// Three rounds test the limit per name, the count in the users row and the limit per address, each
// with the other guards cleared or out of play.
TEST(AuthLogin, ParallelGuessesCheckAtMostFivePasswords) {
  AuthWorld w;
  const auto bob = w.add_user("bob", "right-password");
  const auto guess = [&](const std::string& user, const std::string& password, const std::string& address) {
    return w.post("/login", {{"username", user}, {"password", password}}, forwarded_from(address));
  };

  // Forty wrong passwords at once, each from its own address: five are checked.
  auto results = in_parallel(40, [&](std::size_t i) { return guess("bob", "wrong", "203.0.113." + std::to_string(i)); });
  EXPECT_EQ(checked(results), 5u);
  // 5 checked and 35 locked out make up all 40, so no request failed in some other way.
  EXPECT_EQ(locked_out(results), 35u);
  EXPECT_EQ(w.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {bob}), 5);
  // Both the password and the address would be fine, so the refusal comes from the user name.
  EXPECT_EQ(guess("bob", "right-password", "192.0.2.1").status, 429);

  // The account's own count holds on its own (the sign-in limiter forgotten,
  // as after a restart): three failures before, so two more checks.
  w.api().exec("UPDATE users SET failed_login_attempts = 3, locked_until = NULL WHERE id = '" + bob + "'");
  // With this entry gone the limiter would let five more through, so a lower number can only come
  // from the count in the users row.
  w.api().state().login_limiter->reset("user:bob");
  for (int i = 0; i < 40; ++i) w.api().state().login_limiter->reset("203.0.113." + std::to_string(i));
  results = in_parallel(40, [&](std::size_t i) { return guess("bob", "wrong", "198.51.100." + std::to_string(i)); });
  // The row started at 3, and 5 - 3 leaves 2 checks. The other 38 of the 40 are turned away, and
  // the count stops at 5.
  EXPECT_EQ(checked(results), 2u);
  EXPECT_EQ(locked_out(results), 38u);
  EXPECT_EQ(w.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {bob}), 5);
  w.api().drain();
  // 5 from the first round and 2 from the second. Attempts that were turned away without a check
  // are not recorded as failed sign-ins.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_failed' AND entity_id = ?1", {bob}), 7);

  // One address guessing many names at once: five are answered, the rest limited.
  results = in_parallel(40, [&](std::size_t i) { return guess("ghost" + std::to_string(i), "x", "192.0.2.77"); });
  // Every name is used once, so no name reaches its limit and only the shared address can stop the
  // rest.
  EXPECT_EQ(checked(results), 5u);
  // There are no accounts behind these names that could be locked, so all the refusals are 429
  // from the limiter.
  EXPECT_EQ(count_status(results, 429), 35u);
}

TEST(AuthLogin, ClientAddressTrustsOnlyALoopbackPeer) {
  struct Case {
    std::string peer;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string address;
  };
  // From the local proxy: the address it added (the last entry), never one
  // the client wrote before it.
  const std::vector<Case> cases{
      {"127.0.0.1", {{"x-forwarded-for", "203.0.113.7, 10.0.0.1"}}, "10.0.0.1"},
      {"127.0.0.1", {{"x-forwarded-for", "  10.0.0.1 , 203.0.113.7 "}}, "203.0.113.7"},
      {"127.0.0.1", {{"x-forwarded-for", "203.0.113.7"}}, "203.0.113.7"},
      {"127.0.0.1", {{"x-forwarded-for", "1.1.1.1"}, {"x-forwarded-for", "2.2.2.2, 203.0.113.9"}}, "203.0.113.9"},
      // The proxy's entry is no address: nobody in particular, never the
      // proxy itself nor an x-real-ip the client wrote.
      {"::1", {{"x-forwarded-for", "10.0.0.1, "}, {"x-real-ip", " 198.51.100.2 "}}, "unknown"},
      {"127.0.0.1", {{"x-forwarded-for", "x,"}}, "unknown"},
      {"127.0.0.1", {{"x-forwarded-for", "bad\x01value"}, {"x-real-ip", "198.51.100.3"}}, "unknown"},
      {"127.0.0.1", {{"x-real-ip", " 198.51.100.4 "}}, "198.51.100.4"},
      {"127.0.0.1", {}, "127.0.0.1"},
      // Anyone else cannot choose the address their attempts count under.
      {"192.0.2.10", {{"x-forwarded-for", "203.0.113.7"}, {"x-real-ip", "203.0.113.8"}}, "192.0.2.10"},
      {"::ffff:192.0.2.10", {{"x-forwarded-for", "203.0.113.7"}}, "::ffff:192.0.2.10"},
      {"", {}, "unknown"},
  };
  // Builds the requests by hand, as a real connection from this machine could not have a remote
  // peer such as 192.0.2.10.
  for (const auto& c : cases) {
    http::Request request;
    request.peer_ip = c.peer;
    for (const auto& [name, value] : c.headers) request.headers.add(name, value);
    EXPECT_EQ(http::client_address(request), c.address) << c.peer;
  }
  for (const std::string local : {"127.0.0.1", "127.9.9.9", "::1", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(http::is_loopback_address(local)) << local;
  }
  for (const std::string remote : {"192.0.2.1", "::2", "localhost", "", "128.0.0.1"}) {
    EXPECT_FALSE(http::is_loopback_address(remote)) << remote;
  }
}

TEST(AuthLogin, AddressLimitCountsUnknownNamesPerClient) {
  AuthWorld w;
  // A new name each time keeps every name at one attempt, so only the count for the address grows.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(w.post("/login", {{"username", "ghost" + std::to_string(i)}, {"password", "x"}}, forwarded_from("203.0.113.7"))
                  .status,
              401);
  }
  EXPECT_EQ(w.post("/login", {{"username", "ghost9"}, {"password", "x"}}, forwarded_from("203.0.113.7")).status, 429);
  // The same name gets 401 from another address, so the 429 before it was due to the address and
  // not to "ghost9".
  EXPECT_EQ(w.post("/login", {{"username", "ghost9"}, {"password", "x"}}, forwarded_from("203.0.113.8")).status, 401);
}

TEST(AuthLogin, LogoutEndsOneSessionOfTwo) {
  AuthWorld w;
  w.add_user("anna", "right-password");
  const std::string first = w.login("anna", "right-password")["session_id"];
  const std::string second = w.login("anna", "right-password")["session_id"];
  const auto out = w.post("/logout", json::object(), {{"x-session-id", first}});
  ASSERT_EQ(out.status, 200);
  EXPECT_EQ(out.body, R"({"status":"ok"})");
  EXPECT_EQ(w.get("/check", {{"x-session-id", first}}).status, 401);  // refused by the middleware
  // A session that has ended cannot be logged out a second time, while the other one of the same
  // user goes on working.
  EXPECT_EQ(w.post("/logout", json::object(), {{"x-session-id", first}}).status, 401);
  EXPECT_EQ(w.get("/check", {{"x-session-id", second}}).status, 200);
}

TEST(AuthLogin, SessionLifetimeSetting) {
  // The whole text has to be a number with an optional sign; anything else, even "12h" or a
  // leading space, falls back to 24. Twenty nines do not fit the integer type and fall back too,
  // while 9999999999 does fit and is brought down to the upper bound. Zero and negative values are
  // kept as they are.
  const std::vector<std::pair<std::string, std::int64_t>> cases{
      {"12", 12}, {"+12", 12}, {"-1", -1}, {"0", 0}, {"12h", 24}, {" 12", 24}, {"", 24}, {"+", 24},
      {"99999999999999999999", 24}, {"9999999999", 876600},
  };
  for (const auto& [text, hours] : cases) {
    EXPECT_EQ(auth::session_lifetime_hours(text), hours) << text;
  }
  AuthWorld w;
  w.add_user("anna", "right-password");
  w.set_setting("session_duration_hours", "48");
  const std::string id = w.login("anna", "right-password")["session_id"];
  EXPECT_EQ(hours_until(w.text("SELECT expires_at FROM sessions WHERE id = ?1", {id})), 48);
  // Changed while the server runs, so the setting is read at each sign-in. With zero hours the
  // sign-in still succeeds, but its session has expired by the first check.
  w.set_setting("session_duration_hours", "0");
  const std::string dead = w.login("anna", "right-password")["session_id"];
  EXPECT_EQ(w.get("/check", {{"x-session-id", dead}}).status, 401);
}

TEST(AuthSetup, CreatesTheFirstAdministratorOnce) {
  // Starts without any user, which is the state that set-up requires; the helpers that add one
  // must not be called here.
  AuthWorld w;
  EXPECT_EQ(w.get("/needs-setup").body, R"({"needs_setup":true})");
  struct Case {
    json body;
    std::string key;
  };
  // The first case breaks both rules and is answered for the name, so that is checked before the
  // password.
  const std::vector<Case> refusals{
      {{{"username", "   "}, {"password", "12345"}}, "error.auth.username_required"},
      {{{"username", "boss"}, {"password", "12345"}}, "error.auth.password_too_short"},
  };
  for (const auto& c : refusals) {
    const auto r = w.post("/setup", c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_key(r), c.key);
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM users"), 0);

  // The name is trimmed to "boss", and the blank display name is replaced by it. The password has
  // six characters, the shortest length accepted.
  const auto r = w.post("/setup", {{"username", "  boss "}, {"password", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}, {"display_name", "  "}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"created","username":"boss"})");
  EXPECT_EQ(w.text("SELECT display_name || '|' || role FROM users WHERE username = 'boss'"), "boss|Admin");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM user_companies uc JOIN users u ON u.id = uc.user_id "
                    "WHERE u.username = 'boss' AND uc.company_id = 'default'"),
            1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sessions"), 0);  // set-up signs nobody in
  EXPECT_EQ(w.audit_rows("setup_admin"), 1);
  EXPECT_EQ(w.get("/needs-setup").body, R"({"needs_setup":false})");

  // Name and password are both valid, so the refusal can only come from the administrator who
  // already exists.
  const auto again = w.post("/setup", {{"username", "other"}, {"password", "123456"}});
  EXPECT_EQ(error_key(again), "error.auth.setup_already_done");
  const auto session = w.login("boss", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9");
  EXPECT_EQ(session["user"]["groups"], json::parse(R"(["Admin"])"));
  // The new administrator holds the administrative keys.
  EXPECT_EQ(w.get("/users", {{"x-session-id", session["session_id"].get<std::string>()}}).status, 200);
}

TEST(AuthSingleUser, ModeOffRefusesAutomaticSignIn) {
  AuthWorld w;
  // With an administrator present, the refusal below is due to the mode and not to a missing
  // account.
  w.admin();
  EXPECT_EQ(w.get("/mode").body, R"({"mode":"multi_user"})");
  const auto r = w.post("/auto-login", json::object());
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(error_key(r), "error.auth.single_user_disabled");
}

TEST(AuthSingleUser, ModeOnSignsTheOldestAdministratorInForLocalClientsOnly) {
  ApiHarnessOptions options;
  // Set before the world is built, because the server takes its options when it is constructed.
  options.single_user = true;
  AuthWorld w(std::move(options));
  // Has to come before the first administrator is added: the mode is on, but there is nobody to
  // sign in.
  EXPECT_EQ(error_key(w.post("/auto-login", json::object())), "error.auth.no_admin_user");

  const auto admin = w.admin();
  // A second administrator, so that the choice between two can be seen.
  w.add_user("later", "pw", {{"default", "Admin"}});
  // The early date makes the first administrator the oldest, whatever times the two rows were
  // given. The seven failures and the lock far in the future show that automatic sign-in is not
  // stopped by a lock and clears both.
  w.api().exec("UPDATE users SET created_at = '2000-01-01 00:00:00', failed_login_attempts = 7, "
               "locked_until = '2999-01-01T00:00:00+00:00' WHERE id = '" + admin + "'");
  EXPECT_EQ(w.get("/mode").body, R"({"mode":"single_user"})");
  const auto r = w.post("/auto-login", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  const auto reply = r.json();
  EXPECT_EQ(reply["user"]["id"], admin);
  EXPECT_EQ(keys_in_order(r.body, "/user"),
            (std::vector<std::string>{"id", "username", "display_name", "groups", "companies", "locale"}));
  EXPECT_EQ(w.get("/check", {{"x-session-id", reply["session_id"].get<std::string>()}}).status, 200);
  // Joining text with NULL gives NULL in SQL, so a cleared lock is turned into "-" to keep the
  // count readable.
  EXPECT_EQ(w.text("SELECT failed_login_attempts || '|' || IFNULL(locked_until, '-') FROM users WHERE id = ?1",
                   {admin}),
            "0|-");

  // A client elsewhere, reaching this machine through a local proxy.
  EXPECT_EQ(w.get("/mode", forwarded_from("203.0.113.7")).body, R"({"mode":"multi_user"})");
  // The connection itself is local, and only the forwarded address shows that the client is
  // elsewhere. It gets the same key as when the mode is off, in line with what /mode tells it.
  const auto remote = w.post("/auto-login", json::object(), forwarded_from("203.0.113.7"));
  EXPECT_EQ(remote.status, 401);
  EXPECT_EQ(error_key(remote), "error.auth.single_user_disabled");

  // Comes last because it ends automatic sign-in for this account. The request after it is local
  // again, which leaves the second factor as the only reason for the refusal.
  w.api().exec("UPDATE users SET totp_enabled = 1 WHERE id = '" + admin + "'");
  EXPECT_EQ(error_key(w.post("/auto-login", json::object())), "error.auth.single_user_totp_blocked");
}
