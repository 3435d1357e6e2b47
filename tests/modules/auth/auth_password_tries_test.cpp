// Every password check keeps to the one rule of tries (failures and tries in
// flight together below the limit), a signed-in session's as well as a
// sign-in's; a right password forgets only the failures counted before it
// came; a request that names another client in any header is no direct
// local one; and a sign-in writes its count or its session together with
// its audit row, so that a kill -9 never leaves one without the other.
#include <csignal>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "support/auth_world.hpp"
#include "support/parallel.hpp"
#include "support/test_server.hpp"
#include "support/waits.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using nlohmann::json;

namespace {

}  // namespace

TEST(AuthPasswordTries, ASessionsPasswordChecksKeepToTheRule) {
  AuthWorld w;
  w.add_user("anna", "old-password");
  const HeaderList session{{"x-session-id", w.login("anna", "old-password")["session_id"].get<std::string>()}};
  // Sixty guesses of the current password at once on one session: five are
  // checked, the rest refused without a check, saying when to come back.
  const auto results = in_parallel(60, [&](std::size_t i) {
    return w.put("/change-own-password",
                 {{"current_password", "guess-" + std::to_string(i)}, {"new_password", "new-password"}}, session);
  });
  EXPECT_EQ(count_status(results, 401), 5u);
  EXPECT_EQ(count_status(results, 429), 55u);
  for (const auto& r : results) {
    if (r.status == 401) {
      EXPECT_EQ(error_key(r), "error.auth.wrong_password");
    } else {
      EXPECT_FALSE(r.header("retry-after").empty()) << r.status;
    }
  }
  EXPECT_EQ(w.audit_rows("change_own_password_failed"), 5);
  // Turning the second factor off proves the same password under the same
  // tries: refused too, and so is the right one until the window moves on.
  EXPECT_EQ(w.post("/totp/disable", {{"password", "another-guess"}}, session).status, 429);
  EXPECT_EQ(w.put("/change-own-password", {{"current_password", "old-password"}, {"new_password", "new-password"}},
                  session)
                .status,
            429);
  // The account itself is not locked.
  w.login("anna", "old-password");
  // A burst of guesses at turning the second factor off keeps to the rule.
  w.add_user("bert", "bert-password");
  const HeaderList bert{{"x-session-id", w.login("bert", "bert-password")["session_id"].get<std::string>()}};
  const auto off = in_parallel(30, [&](std::size_t i) {
    return w.post("/totp/disable", {{"password", "guess-" + std::to_string(i)}}, bert);
  });
  EXPECT_EQ(count_status(off, 401), 5u);
  EXPECT_EQ(count_status(off, 429), 25u);
}

TEST(AuthPasswordTries, ARightPasswordInABurstOfGuessesMakesNoRoomForMore) {
  AuthWorld w;
  // Ten wrong and two right at once from one address, in several rounds
  // (a user of their own each): never more than five wrong ones checked,
  // and a right one is signed in or refused by the rule, never locked out.
  for (int round = 0; round < 4; ++round) {
    const std::string name = "carla" + std::to_string(round);
    const auto id = w.add_user(name, "right-password");
    const std::string address = "203.0.113." + std::to_string(10 + round);
    const auto results = in_parallel(12, [&](std::size_t i) {
      const bool right = i == 3 || i == 8;
      return w.post("/login", {{"username", name}, {"password", right ? "right-password" : "wrong-password"}},
                    forwarded_from(address));
    });
    int wrong_checked = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
      const bool right = i == 3 || i == 8;
      if (right) {
        EXPECT_TRUE(results[i].status == 200 || results[i].status == 429) << round << ": " << results[i].body;
      } else {
        EXPECT_TRUE(results[i].status == 401 || results[i].status == 429) << round << ": " << results[i].body;
        wrong_checked += results[i].status == 401;
      }
    }
    EXPECT_LE(wrong_checked, 5) << round;
    EXPECT_LE(w.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {id}), 5) << round;
    w.api().drain();
    EXPECT_LE(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_failed' AND entity_id = ?1", {id}), 5)
        << round;
  }

  // A right password forgets the failures counted before it came.
  const auto dirk = w.add_user("dirk", "right-password");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w.post("/login", {{"username", "dirk"}, {"password", "wrong"}}, forwarded_from("198.51.100.9")).status, 401);
  }
  EXPECT_EQ(w.post("/login", {{"username", "dirk"}, {"password", "right-password"}}, forwarded_from("198.51.100.9")).status,
            200);
  EXPECT_EQ(w.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {dirk}), 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(w.post("/login", {{"username", "dirk"}, {"password", "wrong"}}, forwarded_from("198.51.100.9")).status, 401) << i;
  }
  EXPECT_EQ(w.post("/login", {{"username", "dirk"}, {"password", "wrong"}}, forwarded_from("198.51.100.9")).status, 429);
}

TEST(AuthPasswordTries, AnyHeaderNamingAnotherClientMakesNoLocalSignIn) {
  ApiHarnessOptions options;
  options.single_user = true;
  AuthWorld w(std::move(options));
  w.admin();
  for (const std::string header :
       {"X-Forwarded-For", "X-Real-IP", "Forwarded", "Via", "CF-Connecting-IP", "True-Client-IP", "X-Client-IP",
        "X-Original-Forwarded-For", "X-Cluster-Client-IP", "Fastly-Client-IP", "X-Envoy-External-Address",
        "X-Forwarded-Host", "CF-Connecting-IPv6", "X-Originating-IP", "X-Remote-Addr", "Client-IP"}) {
    const HeaderList named{{header, "10.3.0.1"}};
    const auto reply = w.post("/auto-login", json::object(), named);
    EXPECT_EQ(reply.status, 401) << header;
    EXPECT_EQ(error_key(reply), "error.auth.single_user_disabled") << header;
    EXPECT_EQ(w.get("/mode", named).json().value("mode", ""), "multi_user") << header;
  }
  // The browser on this machine itself, with the headers a browser sends.
  const HeaderList browser{{"User-Agent", "Mozilla/5.0"}, {"Accept-Language", "nl-NL"}, {"Origin", "http://127.0.0.1:8080"}};
  EXPECT_EQ(w.post("/auto-login", json::object(), browser).status, 200);
  EXPECT_EQ(w.get("/mode", browser).json().value("mode", ""), "single_user");
}

// Wrong and right sign-ins of many users at once, the server killed in the
// middle, several times: every failure counted has its "login_failed" row,
// every session its "login" row.
TEST(AuthPasswordTries, ASignInsCountAndSessionKeepTheirRowsAcrossKills) {
  TestServerOptions options;
  options.env = {{"ADMIN_PASSWORD", "admin-password"}};
  TestServer server(options);
  const auto admin = server.client().post_json("/api/v1/auth/login",
                                               {{"username", "admin"}, {"password", "admin-password"}});
  ASSERT_EQ(admin.status, 200) << admin.body;
  const HeaderList admin_session{{"x-session-id", admin.json().value("session_id", "")}};
  std::string group;
  {
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT id FROM groups WHERE company_id = 'default' AND name = 'Readonly'");
    ASSERT_TRUE(q.executeStep());
    group = q.getColumn(0).getString();
  }
  // Users who only ever guess wrong, and users who only ever sign in.
  constexpr int kGuessed = 30;
  constexpr int kUsers = 36;
  for (int u = 0; u < kUsers; ++u) {
    const auto made = server.client().post_json(
        "/api/v1/auth/users",
        {{"username", "user" + std::to_string(u)}, {"password", "password-" + std::to_string(u)},
         {"display_name", "User"}, {"groups", json::array({group})}},
        admin_session);
    ASSERT_EQ(made.status, 200) << made.body;
  }
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> signed_in = 0;
    std::atomic<int> refused = 0;
    {
      // Stopped and joined however this scope ends.
      std::vector<std::jthread> clients;
      for (int c = 0; c < 16; ++c) {
        clients.emplace_back([&, c](std::stop_token stop) {
          for (int i = 0; !stop.stop_requested(); ++i) {
            const int u = (c * 7 + i) % kUsers;
            const bool right = u >= kGuessed;
            try {
              const auto reply = server.client().post_json(
                  "/api/v1/auth/login",
                  {{"username", "user" + std::to_string(u)},
                   {"password", right ? "password-" + std::to_string(u) : "wrong"}},
                  {{"x-forwarded-for", "10.20." + std::to_string(round) + "." + std::to_string(c * 16 + i % 16)}});
              if (reply.status == 200) ++signed_in;
              if (reply.status == 401) ++refused;
            } catch (const std::exception&) {
              return;  // the server is gone
            }
          }
        });
      }
      // The kill comes amid the sign-ins, once some of each kind have been
      // answered: a loaded machine may take long to answer the first.
      std::this_thread::sleep_for(std::chrono::milliseconds(700 + 300 * round));
      EXPECT_TRUE(eventually([&] { return signed_in > 0 && refused > 0; }, std::chrono::minutes(5)))
          << round << ": " << signed_in << " signed in, " << refused << " refused";
      server.terminate(SIGKILL);
    }
    {
      SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
      SQLite::Statement q(db,
                          "SELECT u.username, u.failed_login_attempts, "
                          "(SELECT COUNT(*) FROM audit_log a WHERE a.entity_id = u.id AND a.action = 'login_failed'), "
                          "(SELECT COUNT(*) FROM sessions s WHERE s.user_id = u.id), "
                          "(SELECT COUNT(*) FROM audit_log a WHERE a.entity_id = u.id AND a.action = 'login') "
                          "FROM users u WHERE u.username LIKE 'user%'");
      std::int64_t failures = 0;
      std::int64_t sessions = 0;
      while (q.executeStep()) {
        const std::string name = q.getColumn(0).getString();
        EXPECT_EQ(q.getColumn(1).getInt64(), q.getColumn(2).getInt64()) << round << " " << name;
        EXPECT_EQ(q.getColumn(3).getInt64(), q.getColumn(4).getInt64()) << round << " " << name;
        failures += q.getColumn(1).getInt64();
        sessions += q.getColumn(3).getInt64();
      }
      EXPECT_GT(failures, 0) << round;
      EXPECT_GT(sessions, 0) << round;
    }
    server.restart();
  }
}
