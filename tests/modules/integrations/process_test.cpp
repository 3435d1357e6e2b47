// The server as a process: a stored credential appears in no answer, no log
// line and no readable text of the database file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/test_server.hpp"

namespace morvinta::integrations_test {
namespace {

// Reads in binary so the bytes are searched as they are on disk. A file that cannot be opened
// gives an empty text, in which no search finds anything, so callers check that it exists first.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(IntegrationsProcess, TheKeyStaysSealed) {
  harness::TestServerOptions options;
  // Debug level makes the log as talkative as possible, and the last variable lets the
  // configuration below replace the provider's address.
  options.env = {{"MORVINTA_SINGLE_USER", "1"}, {"MORVINTA_LOG", "debug"}, {"MORVINTA_ALLOW_MOCK_BASE_URL", "1"}};
  harness::TestServer server(options);
  const auto client = server.client();
  const auto login = client.post_json("/api/v1/auth/auto-login", nlohmann::json::object());
  ASSERT_EQ(login.status, 200) << login.body;
  // The session id is taken from `session_id`, or from `token` when that is absent.
  const std::string session = login.json().value("session_id", login.json().value("token", ""));
  ASSERT_FALSE(session.empty()) << login.body;
  const harness::HeaderList headers{{"x-session-id", session}};
  const nlohmann::json body = {{"provider", "mollie"},
                               {"name", "Webshop"},
                               {"sandbox", true},
                               {"credentials", {{"api_key", "test_Pr0cessK3yThatMustNotLeak"}}},
                               // Nobody listens there: the sync fails without leaving this machine.
                               {"config", {{"mock_base_url", "http://127.0.0.1:9"}}}};
  const auto created = client.post_json("/api/v1/integrations", body, headers);
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = created.json()["id"];
  const auto sync = client.post_json("/api/v1/integrations/sync?id=" + id, nlohmann::json::object(), headers);
  // The failure is needed: it produces the log line that proves below that the log was really
  // captured.
  EXPECT_EQ(sync.status, 400);
  const auto listed = client.get("/api/v1/integrations", headers);
  for (const auto* answer : {&created, &sync, &listed}) {
    // Only the middle of the key is searched for, so a shortened or partly masked copy would be
    // found too.
    EXPECT_EQ(answer->body.find("Pr0cessK3y"), std::string::npos);
  }
  // Stopped first, so the log and database are read when the server no longer writes to them.
  server.stop();
  const std::string log = server.log();
  EXPECT_NE(log.find("(mollie) failed"), std::string::npos);  // the log was written
  EXPECT_EQ(log.find("Pr0cessK3y"), std::string::npos);
  // SQLite's write-ahead log can hold pages not yet copied into the main file, so it is searched
  // as well; it may be gone after a shutdown.
  for (const char* suffix : {"", "-wal"}) {
    const auto path = server.db_path().string() + suffix;
    if (std::filesystem::exists(path)) EXPECT_EQ(file_bytes(path).find("Pr0cessK3y"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace morvinta::integrations_test
