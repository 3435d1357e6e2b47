// Behind the local reverse proxy the client is the entry the proxy appended
// to X-Forwarded-For, whatever bytes the client wrote before it: one odd
// byte never turns a remote visitor into the proxy's own loopback address
// (which the single-user sign-in trusts), nor into an address the client
// chose in X-Real-IP (which would let it slip past the sign-in limits).
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/api_harness.hpp"
#include "support/raw_connection.hpp"

namespace morvinta {
namespace {

using harness::ApiHarness;
using harness::ApiHarnessOptions;
using harness::RawConnection;

// A JSON POST from the proxy (the test's own 127.0.0.1 socket) with the
// header lines given as they are, bytes outside ASCII included.
RawConnection::Reply post_raw(std::uint16_t port, const std::string& path, const std::string& header_lines,
                              const std::string& body) {
  RawConnection connection(port);
  connection.send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + header_lines +
                  "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                  body);
  return connection.read_reply();
}

std::string failed_login(ApiHarness& api, const std::string& username, const std::string& header_lines) {
  const auto reply = post_raw(api.port(), "/api/v1/auth/login", header_lines,
                              R"({"username":")" + username + R"(","password":"wrong"})");
  EXPECT_EQ(reply.status, 401) << username;
  return username;
}

// The address an unknown user's failed sign-in was counted and audited under.
std::string audited_address(ApiHarness& api, const std::string& username) {
  auto lease = api.pool().acquire();
  SQLite::Statement q(lease.db(), "SELECT details FROM audit_log WHERE action = 'login_failed' AND entity_id = ?1");
  q.bind(1, username);
  if (!q.executeStep()) return "(no row)";
  const std::string details = q.getColumn(0).getString();
  const auto at = details.find("ip=");
  return at == std::string::npos ? details : details.substr(at + 3);
}

TEST(ProxyAddress, TheProxysOwnEntryNamesTheClient) {
  struct Case {
    std::string headers;
    std::string address;
  };
  const std::vector<Case> cases{
      {"X-Forwarded-For: 203.0.113.7\r\n", "203.0.113.7"},
      {"X-Forwarded-For: 10.0.0.1, 203.0.113.7\r\n", "203.0.113.7"},
      {"X-Forwarded-For:  10.0.0.1 ,\t203.0.113.8 \r\n", "203.0.113.8"},
      // What the client wrote before the proxy's entry, bytes outside ASCII
      // decides nothing.
      {"X-Forwarded-For: \xe9, 10.3.0.1\r\n", "10.3.0.1"},
      {"X-Forwarded-For: 10.0.0.\xff\xfe, 10.3.0.2\r\n", "10.3.0.2"},
      // Several headers: the proxy's entry is the last of the last one.
      {"X-Forwarded-For: 198.51.100.1\r\nX-Forwarded-For: 198.51.100.2, 10.3.0.3\r\n", "10.3.0.3"},
      {"X-Forwarded-For: 10.3.0.9\r\nX-Forwarded-For: \xe9\xe9\r\nX-Forwarded-For: 10.3.0.4\r\n", "10.3.0.4"},
      // With a port, and IPv6 in each of its spellings.
      {"X-Forwarded-For: 1.1.1.1, 10.3.0.5:4711\r\n", "10.3.0.5"},
      {"X-Forwarded-For: 2001:DB8::7\r\n", "2001:db8::7"},
      {"X-Forwarded-For: 1.1.1.1, [2001:db8::8]:443\r\n", "2001:db8::8"},
      {"X-Forwarded-For: [2001:db8::9]\r\n", "2001:db8::9"},
      {"X-Forwarded-For: ::ffff:10.3.0.6\r\n", "10.3.0.6"},
      // The proxy's entry is no address: nobody in particular, never the
      // proxy itself and never an X-Real-IP the client wrote.
      {"X-Forwarded-For: 10.3.0.7,\r\nX-Real-IP: 198.51.100.9\r\n", "unknown"},
      {"X-Forwarded-For: 10.3.0.7, \xe9\r\n", "unknown"},
      {"X-Forwarded-For: 10.3.0.7\r\nX-Forwarded-For: \r\n", "unknown"},
      {"X-Forwarded-For: localhost\r\n", "unknown"},
      // A proxy that names its client in X-Real-IP alone.
      {"X-Real-IP:  198.51.100.10 \r\n", "198.51.100.10"},
      // No forwarding header at all: the peer itself.
      {"", "127.0.0.1"},
  };
  ApiHarness api;
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = failed_login(api, "nobody" + std::to_string(++n), c.headers);
    EXPECT_EQ(audited_address(api, name), c.address) << "case " << n;
  }
}

TEST(ProxyAddress, AForwardedClientIsNotSignedInAsTheLocalUser) {
  ApiHarnessOptions options;
  options.single_user = true;
  ApiHarness api(std::move(options));
  api.add_user("owner", {{"default", "Admin"}});
  const auto auto_login = [&](const std::string& headers) {
    return post_raw(api.port(), "/api/v1/auth/auto-login", headers, "{}");
  };
  for (const std::string remote :
       {"X-Forwarded-For: \xe9, 10.3.0.1\r\n", "X-Forwarded-For: 10.3.0.1\r\n", "X-Forwarded-For: 127.0.0.1, \r\n",
        "X-Forwarded-For: 127.0.0.1, \xe9\r\n", "X-Forwarded-For: \xe9\r\nX-Real-IP: 127.0.0.1\r\n",
        "X-Real-IP: 10.3.0.1\r\n"}) {
    const auto reply = auto_login(remote);
    EXPECT_EQ(reply.status, 401) << remote;
    EXPECT_EQ(nlohmann::json::parse(reply.body).value("error", ""), "error.auth.single_user_disabled") << remote;
  }
  // Only the browser on this machine itself: through the proxy, whatever the
  // proxy's entry says, the request came from elsewhere.
  EXPECT_EQ(auto_login("").status, 200);
  EXPECT_EQ(auto_login("X-Forwarded-For: 10.9.9.9, 127.0.0.1\r\n").status, 401);
  EXPECT_EQ(auto_login("X-Forwarded-For: 127.0.0.1\r\n").status, 401);
}

TEST(ProxyAddress, MadeUpBytesAndRealIpsDoNotEscapeTheSignInLimit) {
  ApiHarness api;
  api.add_user("victim");
  for (int i = 0; i < 5; ++i) {
    failed_login(api, "guess" + std::to_string(i),
                 "X-Forwarded-For: \xe9, 10.2.0.5\r\nX-Real-IP: 198.51.100." + std::to_string(i + 1) + "\r\n");
  }
  const auto sixth = post_raw(api.port(), "/api/v1/auth/login", "X-Forwarded-For: 10.2.0.5\r\n",
                              R"({"username":"guess9","password":"wrong"})");
  EXPECT_EQ(sixth.status, 429);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(audited_address(api, "guess" + std::to_string(i)), "10.2.0.5");
}

}  // namespace
}  // namespace morvinta
