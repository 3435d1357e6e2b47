// The update check against a fake release manifest on 127.0.0.1.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "modules/settings/update_check.hpp"
#include "support/auth_world.hpp"
#include "support/loopback_services.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// A small HTTP server on a thread of its own that plays the release manifest. Once the constructor
// returns, requests can be served. Tests set body and status between checks, and the handler reads
// them on the server's thread. Those fields have no lock, so change them only while no request is
// running.
class FakeManifest {
 public:
  FakeManifest() {
    server_.Get("/release.json", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      agent = req.get_header_value("User-Agent");
      res.status = status;
      res.set_content(body, "application/json");
    });
    // Binding happens before the thread starts, so the port is already known when url() is first
    // called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop that comes before the loop runs is lost, and the join would wait forever.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeManifest() {
    // The thread ends only when the listening loop does, so stop must come before join. Destroying
    // a thread that is still joinable would end the whole program.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/release.json"; }
  std::string body = "{}";
  int status = 200;
  std::atomic<int> hits = 0;
  std::string agent;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace

TEST(UpdateCheck, VersionsCompareByTheirNumbers) {
  struct Case {
    std::string latest;
    bool newer;
  };
  // Missing parts count as zero, so "0.96" is newer than 0.95.38. A suffix such as "-beta" and a
  // fourth part are ignored, which makes those versions equal. A capital V is not stripped, and a
  // number too large for 32 bits must not pass for a newer version.
  for (const auto& c : {Case{"0.95.38", false}, Case{"0.95.39", true}, Case{"0.96", true}, Case{"v1.0.0", true},
                        Case{"1", true}, Case{"0.95.38-beta", false}, Case{"0.95.38.1", false},
                        Case{"V1.0.0", false}, Case{"", false}, Case{"99999999999.1", false}}) {
    EXPECT_EQ(settings::parse_version(c.latest) > settings::parse_version("0.95.38"), c.newer) << c.latest;
  }
  // Outer spaces and both leading v's are dropped, and the empty middle part becomes 0, giving 2,
  // 0, 3.
  EXPECT_EQ(settings::parse_version(" vv2..3 "), (std::array<std::uint32_t, 3>{2, 0, 3}));
}

TEST(UpdateCheck, AnswersEveryOutcome) {
  LoopbackServicesAllowed loopback;
  AuthWorld w;
  FakeManifest manifest;
  const auto admin = w.admin_session();
  const auto check = [&] { return w.client().get("/api/v1/settings/version-check", admin).json(); };

  w.set_setting("update_check_enabled", "false");
  w.set_setting("update_check_url", manifest.url());
  // The comparison is exact, so a check that is switched off reports no latest version and no
  // source either.
  EXPECT_EQ(check(), (Json{{"current", "0.95.38"}, {"enabled", false}, {"update_available", false}}));
  EXPECT_EQ(manifest.hits, 0);

  // Only the exact text "false" switched the check off above; with a capital F it runs.
  w.set_setting("update_check_enabled", "False");
  manifest.body = R"({"latest":"0.96.0","download_url":"https://example.test/x","notes":7,"released_at":"2026-12-01"})";
  auto r = check();
  EXPECT_TRUE(r["update_available"].get<bool>());
  EXPECT_EQ(r["latest"], "0.96.0");
  // The manifest gives a number for the notes. A field of the wrong type becomes null and does not
  // fail the check.
  EXPECT_TRUE(r["notes"].is_null());
  EXPECT_EQ(r["source"], manifest.url());
  EXPECT_EQ(manifest.agent, "Morvinta/0.95.38");

  // This is valid JSON but not an object, which counts as a manifest without a version and not as
  // a failed check.
  manifest.body = "[1,2]";
  r = check();
  EXPECT_EQ(r["latest"], "");
  EXPECT_FALSE(r.contains("check_failed"));

  manifest.body = "not json";
  EXPECT_EQ(check()["reason"].get<std::string>().rfind("parse: ", 0), 0u);
  // The body is still not JSON, yet the reason names the status: that is judged before the body is
  // parsed.
  manifest.status = 404;
  EXPECT_EQ(check()["reason"], "HTTP 404 Not Found");
  w.set_setting("update_check_url", "");
  r = check();
  EXPECT_TRUE(r["check_failed"].get<bool>());
  // Only the prefix is compared, which leaves the wording of the underlying fetch error free.
  EXPECT_EQ(r["reason"].get<std::string>().rfind("fetch: ", 0), 0u);
}
