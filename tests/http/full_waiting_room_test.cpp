// The sign-ins' waiting room at its full size: 1,024 sign-ins of many
// networks wait at the gate and hold every connection place of the server,
// and a real user's sign-in and an integration's key from networks with
// none waiting still get their turns. Each newcomer takes the place of the
// newest waiter of a largest source, answered at once, and goes ahead of
// the sources that have had their turn.
#include <sys/resource.h>

#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/password.hpp"
#include "support/api_harness.hpp"
#include "support/held_gate.hpp"
#include "support/raw_connection.hpp"

namespace morvinta {
namespace {

using harness::ApiHarness;
using harness::HeldGate;
using harness::RawConnection;

std::string login_request(const std::string& username, const std::string& password, const std::string& headers) {
  const auto body = nlohmann::json{{"username", username}, {"password", password}}.dump();
  return "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\n" + headers +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(FullWaitingRoom, ANewcomerFromANetworkWithNoneWaitingGetsInWhenEveryPlaceIsTaken) {
  // Both ends of 1,024 connections live in this process.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 4096) GTEST_SKIP() << "hard descriptor limit " << limit.rlim_max << " below the test's needs";
  if (limit.rlim_cur < 4096) {
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  }

  ApiHarness api;
  auto& gate = *api.state().passwords;
  const auto owner = api.add_user("owner", {{"default", "Admin"}});
  api.set_password(owner, "right-password");
  const auto key = api.add_api_key(owner, "default");

  // The room's 1,024 waiting sign-ins, each from a /64 of its own: fifteen
  // sites (IPv6 /48s) send as many as a site may wait with, a sixteenth one
  // fewer, and one network of its own the last. They come through the
  // proxy's sixteen loopback addresses, as many connections as each address
  // may hold: every place of the server is taken.
  constexpr std::size_t kRoom = 1024;
  constexpr std::size_t kSiteBound = 64;
  const auto site_of = [](std::size_t i) { return i + 1 == kRoom ? std::size_t{99} : i / kSiteBound; };
  HeldGate held_gate(gate);
  ASSERT_EQ(held_gate.holding(), gate.slots());
  std::vector<std::unique_ptr<RawConnection>> flood;
  for (std::size_t i = 0; i < kRoom; ++i) {
    flood.push_back(std::make_unique<RawConnection>(api.port(), false, "127.0.5." + std::to_string(1 + i / 64)));
    char address[64];
    std::snprintf(address, sizeof address, "2001:db8:%zx:%zx::1", 0x100 + site_of(i), i + 1);
    flood.back()->send(login_request("guess" + std::to_string(i), "wrong-password",
                                     std::string("X-Forwarded-For: ") + address + "\r\n"));
  }
  ASSERT_TRUE(HeldGate::wait_until([&] { return gate.waiting() >= kRoom; })) << gate.waiting();
  EXPECT_EQ(gate.waiting(), kRoom);

  // A real user's right sign-in and a request with an integration's key,
  // each from a network with none waiting, while every check is still held.
  const auto newcomer = [&](std::string request) {
    return std::async(std::launch::async, [&api, request = std::move(request)] {
      RawConnection connection(api.port(), false, "127.0.6.1");
      connection.send(request);
      auto reply = connection.read_reply();
      // How many of the flood still waited when it was answered.
      return std::make_pair(reply, api.state().passwords->waiting());
    });
  };
  // The flood's connections answered so far: only those shed for a place.
  const auto answered = [&] {
    std::size_t n = 0;
    for (auto& connection : flood) n += connection->readable(std::chrono::milliseconds(0));
    return n;
  };
  auto user = newcomer(login_request("owner", "right-password", "Connection: close\r\nX-Forwarded-For: 198.51.100.4\r\n"));
  ASSERT_TRUE(HeldGate::wait_until([&] { return answered() >= 1; }));
  auto integration = newcomer("GET /api/v1/companies HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                              "X-Forwarded-For: 203.0.113.40\r\nAuthorization: Bearer " + key + "\r\n\r\n");
  ASSERT_TRUE(HeldGate::wait_until([&] {
    return answered() >= 2 || integration.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  if (integration.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    const auto [early, left] = integration.get();
    FAIL() << "answered while the gate was held: " << early.status << " " << early.body << " (" << left << " waiting, "
           << answered() << " answered)";
  }
  // Both newcomers wait at the gate in the places of the two shed.
  ASSERT_TRUE(HeldGate::wait_until([&] { return gate.waiting() >= kRoom; }));
  EXPECT_EQ(answered(), 2u);
  held_gate.release();

  // Each is answered ahead of nearly all of the flood: behind the sites that
  // have not had a turn yet, not behind every one of their waiters.
  const auto [signed_in, left_by_user] = user.get();
  EXPECT_EQ(signed_in.status, 200) << signed_in.body;
  EXPECT_GE(left_by_user, kRoom - 100);
  const auto [listed, left_by_key] = integration.get();
  EXPECT_EQ(listed.status, 200) << listed.body;
  EXPECT_GE(left_by_key, kRoom - 100);

  // Every one of the flood is answered: checked and refused, or shed to make
  // room (one for each newcomer, and only of the largest sites), saying when
  // to come back.
  std::size_t checked = 0;
  std::map<std::size_t, std::size_t> shed_of_site;
  std::size_t shed = 0;
  for (std::size_t i = 0; i < kRoom; ++i) {
    const auto reply = flood[i]->read_reply();
    if (reply.status == 503) {
      ++shed;
      ++shed_of_site[site_of(i)];
      EXPECT_EQ(reply.header("Retry-After"), "1") << i;
      EXPECT_EQ(nlohmann::json::parse(reply.body).value("error_key", ""), "error.busy") << i;
    } else {
      EXPECT_EQ(reply.status, 401) << i << ": " << reply.body;
      checked += reply.status == 401;
    }
  }
  EXPECT_EQ(shed, 2u);
  EXPECT_EQ(checked + shed, kRoom);
  for (const auto& [site, count] : shed_of_site) EXPECT_LT(site, 15u) << "shed from a site that was not the largest";
}

}  // namespace
}  // namespace morvinta
