// The sign-on's fetches stay off this machine and its network: the issuer
// check knows every spelling of a local address, and every address a fetch
// is led to (a redirect, a member of the discovery document) is judged
// before it is asked. The test option admits the test provider's own
// address 127.0.0.1, nothing else.
#include <gtest/gtest.h>

#include <thread>

#include <httplib.h>

#include "core/api_error.hpp"
#include "core/url.hpp"
#include "http/guarded_fetch.hpp"
#include "modules/oidc/issuer.hpp"
#include "oidc_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using nlohmann::json;

namespace {

// A plain server on one loopback address that counts what it serves.
struct Listener {
  httplib::Server server;
  std::thread thread;
  // Stays at -1 until the constructor has bound. A value of zero or less means the address could
  // not be bound, which the tests read as the signal to skip.
  int port = -1;
  // Written on the server's own threads and read by the test through served(), so both sides take
  // the mutex.
  int hits = 0;
  std::mutex mutex;

  // Returns only once the server is answering or the bind has failed, so a test may put the port
  // into a redirect straight away.
  Listener(const std::string& address, const std::string& path, std::string body) {
    // The body is captured by copy because the handler outlives the constructor's parameter.
    // Capturing this ties the handler to the object's address, so a Listener has to stay where it
    // was built.
    server.Get(path, [this, body](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      ++hits;
      res.set_content(body, "application/json");
    });
    // Binding comes before the thread starts, so the port the system picked is known here and a
    // failed bind leaves no thread behind.
    port = server.bind_to_any_port(address);
    if (port <= 0) return;
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Listener() {
    // After a failed bind there is no thread to join. Otherwise stop() has to come first: it makes
    // listen_after_bind() return, and without that the join would wait for good.
    if (thread.joinable()) {
      server.stop();
      thread.join();
    }
  }
  int served() {
    std::lock_guard lock(mutex);
    return hits;
  }
};

// Reads a document from the test provider with a plain client, past the guarded fetch, so a test
// can serve a true copy elsewhere. No answer at all gives an empty string, but an error status
// still gives its body. The provider counts this request too, so hit counts are compared against a
// value read afterwards.
std::string fetch_from_fake(const FakeOidcProvider& idp, const std::string& path) {
  const auto url = core::parse_url(idp.base());
  httplib::Client client("127.0.0.1", url.port.value_or(80));
  const auto r = client.Get(path);
  return r ? r->body : std::string();
}

}  // namespace

TEST(OidcOutbound, TheIssuerCheckKnowsEverySpellingOfALocalAddress) {
  const char* refused[] = {
      "https://2130706433",          "https://0x7f.0.0.1",         "https://[::ffff:127.0.0.1]",
      "https://localhost.",          "https://LOCALHOST./realms/x", "https://0177.0.0.1/",
      "https://127.1",               "https://0x0a.1.2.3",          "https://3232235521/",
      "https://[::ffff:10.0.0.1]:8443", "https://svc.internal.",    "https://[::]",
      "https://[fe80::1]",           "https://[2001:db8::1]/x",
  };
  for (const char* issuer : refused) EXPECT_THROW(oidc::validate_issuer_url(issuer, false), core::ApiError) << issuer;
  // The test option admits the test provider's address 127.0.0.1, nothing else local.
  for (const char* issuer : {"https://localhost.", "https://[::ffff:127.0.0.1]", "https://0x0a.1.2.3",
                             "http://127.0.0.2:9000/realms/acme", "http://localhost:9000/realms/acme",
                             "http://[::1]:9000/realms/acme", "http://10.1.2.3"}) {
    EXPECT_THROW(oidc::validate_issuer_url(issuer, true), core::ApiError) << issuer;
  }
  EXPECT_NO_THROW(oidc::validate_issuer_url("http://127.0.0.1:9000/realms/acme", true));
  // These guard against refusing too much: a host of one label passes, and localhost as the first
  // label of a longer public name is not the local host.
  for (const char* issuer : {"https://idp.example.com", "https://[2606:4700::1111]/x", "https://93.184.216.34",
                             "https://a", "https://localhost.example.com"}) {
    EXPECT_NO_THROW(oidc::validate_issuer_url(issuer, false)) << issuer;
  }
}

TEST(OidcOutbound, ASaveWithALoopbackSpellingTriesNoDiscovery) {
  // Built with false, the world runs without the test option, so the refusals below are those of a
  // normal start.
  OidcWorld w(false);
  for (const char* issuer : {"https://2130706433", "https://0x7f.0.0.1", "https://[::ffff:127.0.0.1]",
                             "https://localhost."}) {
    const auto r = w.save({{"issuer_url", issuer}});
    EXPECT_EQ(r.status, 400) << issuer;
    // This key, and not discovery_failed, shows that the address was turned down before a fetch
    // was tried.
    EXPECT_EQ(error_key(r), "error.oauth.invalid_issuer_url") << issuer;
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_providers"), 0);
}

TEST(OidcOutbound, ARedirectIsFollowedOnlyWhereTheFetchMayGo) {
  OidcWorld w;
  const std::string well_known = "/realms/acme/.well-known/openid-configuration";
  // The second listener serves the provider's genuine document. If a redirect to it were followed,
  // discovery would get a good answer there, so a refusal below cannot be blamed on bad content.
  const std::string metadata = fetch_from_fake(w.idp(), well_known);
  ASSERT_FALSE(metadata.empty());
  Listener elsewhere("127.0.0.2", well_known, metadata);
  if (elsewhere.port <= 0) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
  const std::string fake_port = std::to_string(*core::parse_url(w.idp().base()).port);

  for (const std::string& location : {"http://127.0.0.2:" + std::to_string(elsewhere.port) + well_known,
                                      "http://localhost:" + fake_port + well_known,
                                      "http://2130706434:" + std::to_string(elsewhere.port) + well_known}) {
    SCOPED_TRACE(location);
    // Read anew for each target, because the provider's count keeps growing across the loop.
    const int before = w.idp().hits("/.well-known/openid-configuration");
    w.idp().redirect_next_metadata(location);
    const auto r = w.save();
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(error_key(r), "error.oauth.discovery_failed");
    // The localhost target leads back to this same provider, so following it would show here as a
    // second hit. The other two would show in elsewhere.served().
    EXPECT_EQ(w.idp().hits("/.well-known/openid-configuration"), before + 1);  // the redirect only
    // The keys are fetched only after the metadata, so none are asked for when the redirect is
    // refused.
    EXPECT_EQ(w.idp().hits("/jwks"), 0);
  }
  EXPECT_EQ(elsewhere.served(), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_providers"), 0);

  // To the test provider's own address the redirect is followed.
  w.idp().redirect_next_metadata(w.idp().issuer() + "/.well-known/openid-configuration");
  // The counterpart to the loop: the same mechanism with an allowed target succeeds, so the
  // refusals came from the address and not from redirects as such.
  const auto saved = w.save();
  EXPECT_EQ(saved.status, 200) << saved.body;
}

TEST(OidcOutbound, ADiscoveryDocumentNamingALocalAddressIsNotFollowed) {
  OidcWorld w;
  const std::string keys = fetch_from_fake(w.idp(), "/realms/acme/jwks");
  ASSERT_FALSE(keys.empty());
  // The helper's own fetch is already in this count, so the later check compares with it instead
  // of with zero.
  const int served_keys = w.idp().hits("/jwks");
  Listener elsewhere("127.0.0.2", "/jwks", keys);
  if (elsewhere.port <= 0) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
  const std::string fake_port = std::to_string(*core::parse_url(w.idp().base()).port);
  // The first and third addresses would reach the listener, the second the provider itself. That
  // is why both counters are checked after the loop.
  for (const std::string& jwks : {"http://127.0.0.2:" + std::to_string(elsewhere.port) + "/jwks",
                                  "http://localhost:" + fake_port + "/realms/acme/jwks",
                                  "http://[::ffff:127.0.0.2]:" + std::to_string(elsewhere.port) + "/jwks"}) {
    SCOPED_TRACE(jwks);
    // The address is captured by value, so the edit does not depend on the loop variable when the
    // provider applies it.
    w.idp().edit_metadata([jwks](json& doc) { doc["jwks_uri"] = jwks; });
    const auto r = w.save();
    EXPECT_EQ(r.status, 400) << r.body;
    // The issuer itself is allowed here, so the failure is reported as discovery and not as an
    // invalid issuer.
    EXPECT_EQ(error_key(r), "error.oauth.discovery_failed");
  }
  EXPECT_EQ(elsewhere.served(), 0);
  EXPECT_EQ(w.idp().hits("/jwks"), served_keys);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_providers"), 0);
}

// Two servers on one host but different ports make two origins, since the port is part of an
// origin. The chain is POST /same, 307 to /moved on the same server, then 302 to /landing on the
// other, and seen records what arrived at each stop.
TEST(OidcOutbound, RedirectsKeepCredentialsOnTheirOriginAndAskAgainWithGet) {
  struct Seen {
    std::string method, authorization, body;
  };
  // Handlers of both servers append to seen from their own threads, so they share this one lock.
  std::mutex mutex;
  std::vector<Seen> seen;
  httplib::Server other;
  other.Get("/landing", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    seen.push_back({"GET", req.get_header_value("Authorization"), req.body});
    res.set_content("{}", "application/json");
  });
  const int other_port = other.bind_to_any_port("127.0.0.1");
  std::thread other_thread([&] { other.listen_after_bind(); });
  httplib::Server first;
  const std::string landing = "http://127.0.0.1:" + std::to_string(other_port) + "/landing";
  first.Post("/same", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    seen.push_back({"POST", req.get_header_value("Authorization"), req.body});
    res.status = 307;
    // A relative target has to be resolved against the request's address, which keeps it on the
    // first server's origin.
    res.set_header("Location", "/moved");
  });
  first.Post("/moved", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    seen.push_back({"POST", req.get_header_value("Authorization"), req.body});
    res.status = 302;
    res.set_header("Location", landing);
  });
  // Points back to itself, so only a limit on the number of redirects can end the fetch.
  first.Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/loop");
  });
  const int first_port = first.bind_to_any_port("127.0.0.1");
  std::thread first_thread([&] { first.listen_after_bind(); });
  while (!first.is_running() || !other.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  core::OutboundRequest request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(first_port) + "/same";
  request.headers = {"Authorization: Basic c2VjcmV0", "Content-Type: application/x-www-form-urlencoded"};
  request.body = "code=1";
  const auto response = http::guarded_fetch(request, {true});
  EXPECT_EQ(response.status, 200);
  // The response carries the address that finally answered, not the one first asked.
  EXPECT_EQ(response.url, landing);
  // Asserted, not expected, because the checks below index into the list.
  ASSERT_EQ(seen.size(), 3u);
  // 307 keeps the method, the body and, on its own origin, the credentials.
  EXPECT_EQ(seen[1].authorization, "Basic c2VjcmV0");
  EXPECT_EQ(seen[1].body, "code=1");
  // 302 after a POST asks again with GET, and another origin gets no credentials.
  EXPECT_EQ(seen[2].method, "GET");
  EXPECT_EQ(seen[2].authorization, "");
  EXPECT_EQ(seen[2].body, "");

  // No method is set, and /loop is registered for GET alone, so this leans on the request's
  // default method.
  core::OutboundRequest loop;
  loop.url = "http://127.0.0.1:" + std::to_string(first_port) + "/loop";
  try {
    http::guarded_fetch(loop, {true});
    ADD_FAILURE() << "an endless redirect was followed";
  } catch (const http::FetchError& e) {
    // The loop leads back to the same address, so the message reads the same whichever hop it
    // names.
    EXPECT_EQ(std::string(e.what()), "error following redirect for url (" + loop.url + ")");
  }
  // Both servers are stopped before the joins, and the joins come before the locals go, because
  // the handlers hold references to seen, mutex and landing.
  first.stop();
  other.stop();
  first_thread.join();
  other_thread.join();
}
