// The first administrator from ADMIN_PASSWORD, through the real process: the
// password rule of every other route holds here too. A weak password makes
// no administrator, says why at start (log and stderr), and leaves the
// first-run setup open, as a start without the variable does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_server.hpp"

using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

TestServerOptions admin_password(const std::string& password) {
  TestServerOptions options;
  options.env["ADMIN_PASSWORD"] = password;
  return options;
}

HttpResult login(const TestServer& server, const std::string& username, const std::string& password) {
  return server.client().post_json("/api/v1/auth/login", {{"username", username}, {"password", password}});
}

}  // namespace

TEST(FirstAdministrator, AWeakAdminPasswordMakesNoAdministratorAndSaysWhy) {
  for (const std::string weak : {"abc", "      ", "12345"}) {
    TestServer server(admin_password(weak));
    const std::string shown = Json(weak).dump();
    EXPECT_NE(server.stderr_text().find("ADMIN_PASSWORD is not used"), std::string::npos)
        << shown << " " << server.stderr_text();
    EXPECT_NE(server.log().find("ERROR morvinta: ADMIN_PASSWORD is not used"), std::string::npos) << shown;
    // The password never reaches the log or stderr.
    if (weak.find_first_not_of(' ') != std::string::npos) {
      EXPECT_EQ(server.log().find(weak), std::string::npos) << shown;
      EXPECT_EQ(server.stderr_text().find(weak), std::string::npos) << shown;
    }

    EXPECT_EQ(login(server, "admin", weak).status, 401) << shown;
    const auto needs = server.client().get("/api/v1/auth/needs-setup");
    ASSERT_EQ(needs.status, 200) << needs.body;
    EXPECT_EQ(needs.json()["needs_setup"], true) << shown;
    // The set-up keeps its own rule, and then makes the administrator.
    const auto weak_setup =
        server.client().post_json("/api/v1/auth/setup", {{"username", "admin"}, {"password", weak}});
    EXPECT_EQ(weak_setup.status, 400) << weak_setup.body;
    const auto setup =
        server.client().post_json("/api/v1/auth/setup", {{"username", "admin"}, {"password", "a-good-one"}});
    EXPECT_EQ(setup.status, 200) << setup.body;
    EXPECT_EQ(login(server, "admin", "a-good-one").status, 200) << shown;
  }
}

TEST(FirstAdministrator, AnAdminPasswordThatKeepsTheRuleMakesTheAdministrator) {
  TestServer server(admin_password("six ch"));
  EXPECT_EQ(server.stderr_text().find("ADMIN_PASSWORD"), std::string::npos) << server.stderr_text();
  EXPECT_NE(server.log().find("Admin account aangemaakt met het opgegeven wachtwoord"), std::string::npos);
  EXPECT_EQ(login(server, "admin", "six ch").status, 200);
  EXPECT_EQ(server.client().get("/api/v1/auth/needs-setup").json()["needs_setup"], false);
}
