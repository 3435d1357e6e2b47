// The operator names the header the reverse proxy writes the client's
// address in (MORVINTA_PROXY_HEADER): that header alone is believed and the
// one the client may have written itself is ignored, so a new made-up value
// each try neither escapes the sign-in limit nor names the client. The
// single-user sign-in is given only to a request straight from this machine,
// with no forwarding header of any kind.
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_server.hpp"

namespace {

using morvinta::harness::HeaderList;
using morvinta::harness::TestServer;
using morvinta::harness::TestServerOptions;

struct ProxyStyle {
  std::string setting;      // MORVINTA_PROXY_HEADER; empty: not set
  std::string proxy_header;  // what the proxy writes
  std::string client_header;  // what the client wrote, passed on by the proxy
};

int failed_login(const TestServer& server, const std::string& username, const HeaderList& headers) {
  return server.client()
      .post_json("/api/v1/auth/login", {{"username", username}, {"password", "wrong-password"}}, headers)
      .status;
}

std::vector<std::string> audited_addresses(const TestServer& server) {
  SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
  SQLite::Statement q(db, "SELECT details FROM audit_log WHERE action = 'login_failed' ORDER BY id");
  std::vector<std::string> out;
  while (q.executeStep()) {
    const std::string details = q.getColumn(0).getString();
    out.push_back(details.substr(details.find("ip=") + 3));
  }
  return out;
}

TEST(ProxyHeader, EachProxyStyleIsBelievedInItsOwnHeaderAndTheClientsIsIgnored) {
  for (const ProxyStyle& style : std::vector<ProxyStyle>{{"X-Real-IP", "X-Real-IP", "X-Forwarded-For"},
                                                         {"x-forwarded-for", "X-Forwarded-For", "X-Real-IP"},
                                                         {"", "X-Forwarded-For", "X-Real-IP"}}) {
    SCOPED_TRACE("MORVINTA_PROXY_HEADER=" + style.setting);
    TestServerOptions options;
    options.env["MORVINTA_SINGLE_USER"] = "1";
    if (!style.setting.empty()) options.env["MORVINTA_PROXY_HEADER"] = style.setting;
    TestServer server(options);
    // The proxy writes 10.3.0.1; the client's own header changes every try.
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(failed_login(server, "guess" + std::to_string(i),
                             {{style.proxy_header, "10.3.0.1"}, {style.client_header, "10.4.0." + std::to_string(i + 1)}}),
                401);
    }
    EXPECT_EQ(failed_login(server, "guess9", {{style.proxy_header, "10.3.0.1"}, {style.client_header, "10.4.0.99"}}),
              429);
    EXPECT_EQ(audited_addresses(server), std::vector<std::string>(5, "10.3.0.1"));
    // Another client of the proxy is another address.
    EXPECT_EQ(failed_login(server, "guess10", {{style.proxy_header, "10.3.0.2"}, {style.client_header, "10.3.0.1"}}),
              401);

    // Single-user: the browser on this machine itself, and nothing forwarded.
    const auto client = server.client();
    for (const HeaderList& forwarded : std::vector<HeaderList>{{{style.proxy_header, "127.0.0.1"}},
                                                               {{style.client_header, "127.0.0.1"}},
                                                               {{"Forwarded", "for=127.0.0.1"}},
                                                               {{"X-Forwarded-Host", "localhost"}}}) {
      const auto refused = client.post_json("/api/v1/auth/auto-login", nlohmann::json::object(), forwarded);
      EXPECT_EQ(refused.status, 401) << forwarded.begin()->first;
      EXPECT_EQ(refused.json().value("error", ""), "error.auth.single_user_disabled");
      EXPECT_EQ(client.get("/api/v1/auth/mode", forwarded).json().value("mode", ""), "multi_user");
    }
    EXPECT_EQ(client.get("/api/v1/auth/mode").json().value("mode", ""), "single_user");
    EXPECT_EQ(client.post_json("/api/v1/auth/auto-login", nlohmann::json::object()).status, 200);
  }
}

}  // namespace
