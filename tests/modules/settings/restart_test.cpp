// The restart route: only an administrator of users may ask for it, the
// answer comes first, and the real server process then runs anew under the
// same process id with its data intact, taking in a pending restore.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "support/auth_world.hpp"
#include "support/test_server.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The ordered JSON type keeps the fields in the order written, so dump() puts status before
// message. That order matters because the tests compare the whole body as text; the plain Json
// alias would sort the keys and put message first.
const nlohmann::ordered_json kRestarting = {
    {"status", "restarting"},
    {"message",
     "Server-proces sluit af; zelf-respawn-helper is gestart. UI ververst zichzelf zodra de server weer reageert."}};

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". The needles used here cannot overlap themselves, which makes the result a plain
// count of log messages.
std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Waits until the log shows `starts` starts of the server, and returns the
// port of the last one (the restarted process binds afresh).
std::uint16_t port_after_start(const TestServer& server, std::size_t starts) {
  // One deadline covers the whole wait, and the steady clock keeps it unaffected by changes to the
  // system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The count runs over the whole log, and the first start of the server is in it. A caller
  // therefore passes 2 after the first restart and 3 after the second.
  while (occurrences(server.log(), "Server listening on http://") < starts) {
    if (std::chrono::steady_clock::now() > deadline) {
      // ADD_FAILURE is used because a fatal assertion cannot return from a function that yields a
      // value. The test is marked as failed here, yet the caller goes on with port 0.
      ADD_FAILURE() << "no restart in the log:\n" << server.log();
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  static const std::regex listening(R"(Server listening on http://[^\s]*:(\d+))");
  // The iterators below point into this string, so it needs a name and must outlive the loop; a
  // temporary from server.log() would leave them dangling.
  const std::string log = server.log();
  std::uint16_t port = 0;
  // Each match overwrites the one before it. With ports 40001 and 40002 in the log, the result is
  // 40002, the port of the process now running.
  for (std::sregex_iterator it(log.begin(), log.end(), listening), end; it != end; ++it) {
    port = static_cast<std::uint16_t>(std::stoi((*it)[1].str()));
  }
  return port;
}

std::string setting(const HttpClient& client, const HeaderList& session, const std::string& key) {
  const auto r = client.get("/api/v1/settings/get?key=" + key, session);
  EXPECT_EQ(r.status, 200) << r.body;
  return r.status == 200 ? r.json().value("value", "") : "";
}

}  // namespace

TEST(Restart, OnlyAnAdministratorOfUsersAsksAndEveryAskGetsTheSameAnswer) {
  AuthWorld w;
  w.api().add_companies_with_groups({"acme"});
  // This user is Admin in "acme" but has no role in "default", so the 403 below shows that being
  // administrator of another company is not enough.
  const auto owner = w.add_user("owner", "Welkom123!", {{"acme", "Admin"}}, {"acme"});
  // A group of "default" that keeps the settings but not the users.
  w.api().exec("INSERT INTO groups (id, company_id, name) VALUES ('keepers', 'default', 'Instellingen')");
  w.api().exec("INSERT INTO group_permissions (company_id, group_id, permission_key) VALUES "
               "('default', 'keepers', 'admin.settings')");
  const auto keeper = w.add_user("keeper", "Welkom123!", {{"default", "Instellingen"}}, {"default"});
  // The backup list has to open for this user first. It proves that the settings permission works,
  // so the 403 that follows comes from the restart route itself.
  ASSERT_EQ(w.client().get("/api/v1/settings/backup/list", w.session_of(keeper)).status, 200);
  EXPECT_EQ(w.client().post_json("/api/v1/settings/restart", Json::object(), w.session_of(keeper)).status, 403);
  EXPECT_EQ(w.client().post_json("/api/v1/settings/restart", Json::object(), w.session_of(owner)).status, 403);
  EXPECT_EQ(w.client().post_json("/api/v1/settings/restart", Json::object()).status, 401);
  // Two asks in a row on one world: an accepted restart must not make the next ask fail or answer
  // differently.
  for (int i = 0; i < 2; ++i) {
    const auto r = w.client().post_json("/api/v1/settings/restart", Json::object(), w.admin_session());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, kRestarting.dump());
  }
}

TEST(Restart, TheSameProcessServesAgainAndTakesInAPendingRestore) {
  TestServerOptions options;
  options.env = {{"MORVINTA_SINGLE_USER", "1"}};
  TestServer server(options);
  auto client = server.client();
  const auto login = client.post_json("/api/v1/auth/auto-login", Json::object());
  ASSERT_EQ(login.status, 200) << login.body;
  // The session is taken from either field name the login may use. The same header is sent again
  // after both restarts, so the test also requires sessions to outlive the process.
  const HeaderList session{{"x-session-id", login.json().value("session_id", login.json().value("token", ""))}};
  // A fatal assertion inside a lambda leaves only the lambda, so a failed save is reported but the
  // test body runs on.
  const auto save = [&](const std::string& value) {
    const auto r = client.post_json("/api/v1/settings", {{"key", "restart_probe"}, {"value", value}}, session);
    ASSERT_EQ(r.status, 200) << r.body;
  };

  // The order gives the two values their meaning: the first is caught by the backup, the second
  // exists only in the live data. A plain restart must show the second, a restore the first.
  save("in the backup");
  const auto backup = client.post_json("/api/v1/settings/backup-now", Json::object(), session);
  ASSERT_EQ(backup.status, 200) << backup.body;
  const std::string backup_name = fs::path(backup.json()["file"].get<std::string>()).filename().string();
  save("live before the restart");

  const auto first = client.post_json("/api/v1/settings/restart", Json::object(), session);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, kRestarting.dump());
  // The old client still points at the port of the process that stopped, so it is replaced once
  // the second start is logged.
  client = HttpClient("127.0.0.1", port_after_start(server, 2));
  EXPECT_EQ(setting(client, session, "restart_probe"), "live before the restart");
  // The counts of 1 below hold for this snapshot, taken before the second restart is asked for.
  const std::string log = server.log();
  EXPECT_EQ(occurrences(log, "restart_app: admin requested process restart"), 1u);
  EXPECT_EQ(occurrences(log, "restart_app: exiting now"), 1u);
  // The first exit is compared with the last start. Had no new start followed, rfind would find
  // the original one, which lies before the exit, and the check would fail.
  EXPECT_LT(log.find("restart_app: exiting now"), log.rfind("Morvinta v0.95.38 starting"));
  EXPECT_EQ(occurrences(log, "ERROR morvinta_api::routes::settings"), 0u) << log;
  EXPECT_EQ(occurrences(log, "restart: "), 0u) << "an orderly stop: " << log;

  // A restore staged now goes live at the next start; the data it replaces
  // is kept beside it.
  const auto staged =
      client.post_json("/api/v1/settings/backup/restore-from-list", {{"filename", backup_name}}, session);
  ASSERT_EQ(staged.status, 200) << staged.body;
  ASSERT_EQ(client.post_json("/api/v1/settings/restart", Json::object(), session).status, 200);
  client = HttpClient("127.0.0.1", port_after_start(server, 3));
  EXPECT_EQ(setting(client, session, "restart_probe"), "in the backup");
  EXPECT_FALSE(fs::exists(server.dir() / "pending_restore.db"));
  // Both restarts have happened by now, so a total of one also shows that the first, with nothing
  // staged, set no copy aside.
  std::size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(server.dir())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("pre_restore_") && name.ends_with(".db")) ++kept;
  }
  EXPECT_EQ(kept, 1u);
}
