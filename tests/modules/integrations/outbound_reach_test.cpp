// Addresses that a company or an administrator configures never lead the
// server into this machine or its network: the peer is checked after name
// lookup, on the address connected to. A server started with
// MORVINTA_ALLOW_MOCK_BASE_URL=1 still reaches test doubles on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <tuple>
#include <vector>

#include "support/fake_provider.hpp"
#include "support/test_server.hpp"

namespace morvinta::integrations_test {
namespace {

using nlohmann::json;

// A TCP port on an address of this machine (127.0.0.1 unless said) that
// only counts the connections made to it.
class CountingListener {
 public:
  explicit CountingListener(const std::string& ip = "127.0.0.1") {
    sockaddr_in6 address{};
    socklen_t size = sizeof address;
    auto* plain = reinterpret_cast<sockaddr_in*>(&address);
    if (::inet_pton(AF_INET, ip.c_str(), &plain->sin_addr) == 1) {
      plain->sin_family = AF_INET;
    } else if (::inet_pton(AF_INET6, ip.c_str(), &address.sin6_addr) == 1) {
      address.sin6_family = AF_INET6;
    } else {
      throw std::runtime_error("not an address: " + ip);
    }
    fd_ = ::socket(address.sin6_family, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no listening socket on " + ip);
    }
    port_ = ntohs(address.sin6_port);  // at the same place in both forms
  }
  ~CountingListener() { ::close(fd_); }
  int port() const { return port_; }
  // Connections made since the last call.
  int connections() {
    int n = 0;
    for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ++n) ::close(c);
    return n;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct Server {
  harness::TestServer server;
  harness::HeaderList session;
  int made = 0;

  explicit Server(bool allow_loopback) : server(options(allow_loopback)) {
    const auto login = server.client().post_json("/api/v1/auth/auto-login", json::object());
    if (login.status != 200) throw std::runtime_error("auto-login: " + login.body);
    session = {{"x-session-id", login.json().value("session_id", login.json().value("token", ""))}};
  }
  static harness::TestServerOptions options(bool allow_loopback) {
    harness::TestServerOptions o;
    o.env = {{"MORVINTA_SINGLE_USER", "1"}, {"MORVINTA_PROVIDER_TIMEOUT_SECONDS", "3"}};
    if (allow_loopback) o.env["MORVINTA_ALLOW_MOCK_BASE_URL"] = "1";
    return o;
  }
  // Creates the integration and asks it to test its connection.
  harness::HttpResult test_integration(const std::string& provider, const json& credentials, const json& config) {
    const json body = {{"provider", provider},
                       {"name", "Winkel " + std::to_string(++made)},
                       {"credentials", credentials},
                       {"config", config}};
    const auto created = server.client().post_json("/api/v1/integrations", body, session);
    if (created.status != 200) return created;
    const std::string id = created.json()["id"];
    return server.client().post_json("/api/v1/integrations/test?id=" + id, json::object(), session);
  }
  harness::HttpResult save_setting(const std::string& key, const std::string& value) {
    return server.client().post_json("/api/v1/settings?company_id=default", {{"key", key}, {"value", value}}, session);
  }
};

const json kWooReachCredentials = {{"consumer_key", "ck_abc"}, {"consumer_secret", "cs_def"}};

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(OutboundReach, ConfiguredAddressesInsideAreRefused) {
  CountingListener local;
  Server s(false);
  const std::string port = std::to_string(local.port());

  struct Case {
    std::string provider;
    json credentials;
    json config;
  };
  const std::vector<Case> cases{
      {"woocommerce", kWooReachCredentials, {{"shop_url", "https://127.0.0.1:" + port}}},
      {"woocommerce", kWooReachCredentials, {{"shop_url", "https://localhost:" + port}}},
      {"woocommerce", kWooReachCredentials, {{"shop_url", "https://10.1.2.3"}}},
      {"woocommerce", kWooReachCredentials, {{"shop_url", "https://192.168.1.1"}}},
      {"woocommerce", kWooReachCredentials, {{"shop_url", "https://172.16.0.1"}}},
      {"woocommerce", kWooReachCredentials, {{"shop_url", "https://169.254.169.254"}}},
      {"woocommerce", kWooReachCredentials, {{"shop_url", "https://0.0.0.0:" + port}}},
      {"shopify", {{"access_token", "shpat_x"}}, {{"shop_domain", "localhost"}}},
  };
  for (const auto& c : cases) {
    const auto r = s.test_integration(c.provider, c.credentials, c.config);
    EXPECT_EQ(r.status, 400) << c.config.dump() << " " << r.body;
    EXPECT_NE(r.body.find("error.integrations.network"), std::string::npos) << c.config.dump() << " " << r.body;
  }
  // A test double's address is no way around the check without the start-up option.
  const auto mock = s.test_integration("woocommerce", kWooReachCredentials,
                                       {{"mock_base_url", "http://127.0.0.1:" + port}});
  EXPECT_EQ(mock.status, 400) << mock.body;

  // The installation's own service addresses: the release manifest and the rate service.
  ASSERT_EQ(s.save_setting("update_check_url", "http://127.0.0.1:" + port + "/manifest.json").status, 200);
  const auto check = s.server.client().get("/api/v1/settings/version-check", s.session);
  ASSERT_EQ(check.status, 200) << check.body;
  EXPECT_TRUE(check.json()["check_failed"].get<bool>()) << check.body;
  EXPECT_NE(check.json()["reason"].get<std::string>().find("local or private address refused"), std::string::npos)
      << check.body;
  ASSERT_EQ(s.save_setting("fx_rate_service_url", "http://localhost:" + port).status, 200);
  const auto rates = s.server.client().post_json("/api/v1/currency/fetch", json::object(), s.session);
  EXPECT_EQ(rates.status, 400) << rates.body;
  EXPECT_NE(rates.body.find("local or private address refused"), std::string::npos) << rates.body;

  EXPECT_EQ(local.connections(), 0);
  s.server.stop();
  EXPECT_GE(occurrences(s.server.log(), "local or private address refused"), cases.size()) << s.server.log();
}

// This machine's own interface addresses (other than loopback), numeric.
std::vector<std::string> host_addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET6_ADDRSTRLEN] = {0};
    if (i->ifa_addr->sa_family == AF_INET) {
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* six = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      if (six->sin6_scope_id != 0) continue;  // link-local: no address without its interface
      ::inet_ntop(AF_INET6, &six->sin6_addr, text, sizeof text);
    } else {
      continue;
    }
    out.emplace_back(text);
  }
  ::freeifaddrs(list);
  return out;
}

std::string url_host(const std::string& ip) { return ip.find(':') == std::string::npos ? ip : "[" + ip + "]"; }

// Addresses that are not globally reachable and this machine's own
// addresses are refused for every configured service, also with the
// start-up option that lets test doubles on loopback answer. Nothing is
// sent: the peer is refused before a connection is opened.
TEST(OutboundReach, SpecialPurposeAndHostAddressesAreRefused) {
  Server s(true);
  // Special-purpose addresses at a port nobody is asked on; this machine's
  // own at a port that counts connections.
  std::vector<std::pair<std::string, int>> peers;
  for (const char* ip : {"192.0.2.2", "198.51.100.7", "203.0.113.9", "100.64.1.1", "240.0.0.1", "233.252.0.1",
                         "192.88.99.1", "2001:db8::1", "3fff::1", "64:ff9b:1::1", "2002:c000:202::1"}) {
    peers.emplace_back(ip, 9);
  }
  std::vector<std::unique_ptr<CountingListener>> listeners;
  for (const auto& ip : host_addresses()) {
    listeners.push_back(std::make_unique<CountingListener>(ip));
    peers.emplace_back(ip, listeners.back()->port());
  }
  for (const auto& [ip, port] : peers) {
    const std::string at = url_host(ip) + ":" + std::to_string(port);
    ASSERT_EQ(s.save_setting("update_check_url", "http://" + at + "/manifest.json").status, 200);
    const auto check = s.server.client().get("/api/v1/settings/version-check", s.session);
    ASSERT_EQ(check.status, 200) << check.body;
    EXPECT_TRUE(check.json()["check_failed"].get<bool>()) << at << " " << check.body;
    EXPECT_NE(check.json()["reason"].get<std::string>().find("local or private address refused"), std::string::npos)
        << at << " " << check.body;
  }

  // The other services aimed by a setting or a company's configuration; all
  // but the rate service log their refusal.
  const std::string inside = "192.0.2.2:9";
  std::size_t logged = 0;
  ASSERT_EQ(s.save_setting("fx_rate_service_url", "http://" + inside).status, 200);
  const auto rates = s.server.client().post_json("/api/v1/currency/fetch", json::object(), s.session);
  EXPECT_EQ(rates.status, 400) << rates.body;
  EXPECT_NE(rates.body.find("local or private address refused"), std::string::npos) << rates.body;
  ASSERT_EQ(s.save_setting("kvk_api_key", "kvk-key").status, 200);
  ASSERT_EQ(s.save_setting("kvk_api_url", "http://" + inside + "/zoeken").status, 200);
  EXPECT_NE(s.server.client().get("/api/v1/relations/lookup-kvk?nr=12345678", s.session).status, 200);
  ++logged;
  for (const auto& [provider, credentials, config] :
       std::vector<std::tuple<std::string, json, json>>{
           {"woocommerce", kWooReachCredentials, {{"shop_url", "https://" + inside}}},
           {"woocommerce", kWooReachCredentials, {{"shop_url", "https://203.0.113.9"}}},
           {"shopify", {{"access_token", "shpat_x"}}, {{"shop_domain", "192.0.2.2"}}},
       }) {
    const auto r = s.test_integration(provider, credentials, config);
    EXPECT_EQ(r.status, 400) << config.dump() << " " << r.body;
    EXPECT_NE(r.body.find("error.integrations.network"), std::string::npos) << config.dump() << " " << r.body;
    ++logged;
  }

  for (auto& listener : listeners) EXPECT_EQ(listener->connections(), 0);
  s.server.stop();
  EXPECT_GE(occurrences(s.server.log(), "local or private address refused"), logged) << s.server.log();
}

TEST(OutboundReach, TheStartUpOptionLetsTestDoublesOnThisMachineAnswer) {
  harness::FakeProvider fake;
  fake.set_routes({{"GET", "/system_status", [](const harness::FakeRequest&) { return harness::FakeProvider::json("{}"); }}});
  Server s(true);
  const auto r = s.test_integration("woocommerce", kWooReachCredentials, {{"mock_base_url", fake.url()}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"ok"})");
  EXPECT_EQ(fake.requests().size(), 1u);
  // Loopback only: the option opens no way into the private network.
  const auto inside = s.test_integration("woocommerce", kWooReachCredentials, {{"shop_url", "https://10.1.2.3"}});
  EXPECT_EQ(inside.status, 400) << inside.body;
}

}  // namespace
}  // namespace morvinta::integrations_test
