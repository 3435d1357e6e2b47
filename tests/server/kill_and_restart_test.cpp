// The real server killed (kill -9) or restarted on the same database: what
// it answered before stays as it was answered.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_smtp.hpp"
#include "support/test_server.hpp"

using namespace morvinta::harness;
using Json = nlohmann::json;

// A password-reset code mailed before a restart still sets the password
// after it: no data statement of a migration script acts twice.
TEST(KillAndRestart, AResetCodeMailedBeforeARestartWorksAfterIt) {
  FakeSmtpServer smtp;
  TestServerOptions options;
  options.env = {{"ADMIN_PASSWORD", "old-password"}};
  TestServer server(options);
  {
    const auto client = server.client();
    const auto login = client.post_json("/api/v1/auth/login", {{"username", "admin"}, {"password", "old-password"}});
    ASSERT_EQ(login.status, 200) << login.body;
    const HeaderList admin{{"x-session-id", login.json()["session_id"].get<std::string>()}};
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"smtp_host", "127.0.0.1"}, {"smtp_port", std::to_string(smtp.port())}, {"smtp_tls", "none"}}) {
      const auto r = client.post_json("/api/v1/settings", {{"key", key}, {"value", value}}, admin);
      ASSERT_EQ(r.status, 200) << key << ": " << r.body;
    }
    const auto update = client.request(
        "PUT", "/api/v1/auth/users/update",
        Json{{"id", login.json()["user"]["id"]}, {"email", "admin@example.test"}}.dump(),
        {{"x-session-id", admin.begin()->second}, {"Content-Type", "application/json"}});
    ASSERT_EQ(update.status, 200) << update.body;
    ASSERT_EQ(client.post_json("/api/v1/auth/forgot-password", {{"email", "admin@example.test"}}).status, 200);
  }
  const auto messages = smtp.messages();
  ASSERT_EQ(messages.size(), 1u);
  const std::string body = messages.back().body();
  const auto start = body.find("password:\n\n") + 11;
  const std::string code = body.substr(start, body.find('\n', start) - start);
  ASSERT_FALSE(code.empty()) << body;

  server.restart();
  const auto client = server.client();
  const auto reset =
      client.post_json("/api/v1/auth/reset-password-token", {{"token", code}, {"new_password", "new-password"}});
  EXPECT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(client.post_json("/api/v1/auth/login", {{"username", "admin"}, {"password", "new-password"}}).status, 200);
}
