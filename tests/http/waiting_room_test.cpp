// The sign-ins' waiting room under floods, through the real server behind a
// local proxy (requests from loopback addresses naming their client in
// X-Forwarded-For): who the client is comes from the head alone, never from
// a chunked body's trailer; a site is bounded as a whole, so that a flood
// from the networks of one IPv6 /48 leaves a real user's sign-ins and an
// integration's key their turns; every refusal for now says when to come
// back; and a sign-in's request is small, so that however many wait the
// server stays small.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/password.hpp"
#include "support/api_harness.hpp"
#include "support/held_gate.hpp"
#include "support/raw_connection.hpp"
#include "support/waits.hpp"
#include "support/sanitizer.hpp"
#include "support/test_server.hpp"

namespace morvinta {
namespace {

using namespace std::chrono_literals;
using harness::ApiHarness;
using harness::HeldGate;
using harness::RawConnection;
using Clock = std::chrono::steady_clock;

std::string login_body(const std::string& username, const std::string& password) {
  return nlohmann::json{{"username", username}, {"password", password}}.dump();
}

std::string login_request(const std::string& body, const std::string& headers) {
  return "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\n" + headers +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A sign-in whose body comes in chunks, ending in `trailer` (field lines).
std::string chunked_login(const std::string& body, const std::string& head_lines, const std::string& trailer) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx", body.size());
  return "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + head_lines +
         "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + body +
         "\r\n0\r\n" + trailer + "\r\n";
}

RawConnection::Reply send_once(std::uint16_t port, const std::string& request, const std::string& from = {}) {
  RawConnection connection(port, false, from);
  connection.send(request);
  return connection.read_reply();
}

TEST(WaitingRoom, AChunkedBodysTrailerNamesNoClientAndDecidesNothing) {
  ApiHarness api;
  api.set_password(api.add_user("victim"), "right-password");
  // Seven wrong sign-ins, the proxy naming one client in the head and each
  // trailer another: the head's client is limited after five, and every
  // audit row names it.
  std::vector<int> statuses;
  for (int i = 0; i < 7; ++i) {
    const auto reply = send_once(
        api.port(), chunked_login(login_body("victim", "wrong-" + std::to_string(i)), "X-Forwarded-For: 10.65.0.9\r\n",
                                  "X-Forwarded-For: 10.66.0." + std::to_string(i + 1) + "\r\nX-Real-IP: 10.67.0.1\r\n"));
    statuses.push_back(reply.status);
  }
  EXPECT_EQ(statuses, (std::vector<int>{401, 401, 401, 401, 401, 429, 429}));
  api.drain();
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_failed' AND details LIKE '%ip=10.65.0.9,%'"),
            5);
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM audit_log WHERE details LIKE '%10.66.%' OR details LIKE '%10.67.%' OR "
                      "entity_id LIKE '10.66.%'"),
            0);

  // A head without a proxy line is the peer's own, whatever the trailer says.
  api.set_password(api.add_user("other"), "right-password");
  const auto direct = send_once(api.port(), chunked_login(login_body("other", "wrong"), "",
                                                          "X-Forwarded-For: 10.68.0.1\r\n"));
  EXPECT_EQ(direct.status, 401);
  api.drain();
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM audit_log WHERE entity_id = (SELECT id FROM users WHERE username = "
                      "'other') AND details LIKE '%ip=127.0.0.1,%'"),
            1);

  // A session named only in the trailer admits nothing.
  const auto user = api.add_user("reader");
  const auto session = api.add_session(user);
  const std::string logout = "POST /api/v1/auth/logout HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                             "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n"
                             "X-Session-Id: " + session + "\r\n\r\n";
  EXPECT_EQ(send_once(api.port(), logout).status, 401);
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM sessions WHERE id = '" + session + "'"), 1);
}

TEST(WaitingRoom, AFloodFromOneSlash48LeavesARealUserAndAKeyTheirTurns) {
  ApiHarness api;
  auto& gate = *api.state().passwords;
  const auto owner = api.add_user("owner", {{"default", "Admin"}});
  api.set_password(owner, "right-password");
  const auto key = api.add_api_key(owner, "default");

  // 300 wrong sign-ins held open, each from a /64 of its own in one /48,
  // through the proxy's 16 loopback addresses, while every check of the
  // gate is held: the site's first 64 wait, and each after them is refused
  // at once as one too many of its site, saying when to come back.
  constexpr std::size_t kFlood = 300;
  constexpr std::size_t kSiteBound = 64;
  HeldGate held_gate(gate);
  ASSERT_EQ(held_gate.holding(), gate.slots());
  std::vector<std::unique_ptr<RawConnection>> held;
  std::size_t refused = 0;
  for (std::size_t i = 0; i < kFlood; ++i) {
    held.push_back(std::make_unique<RawConnection>(api.port(), false, "127.0.4." + std::to_string(1 + i % 16)));
    char address[64];
    std::snprintf(address, sizeof address, "2001:db8:77:%zx::1", i + 1);
    held.back()->send(login_request(login_body("guess" + std::to_string(i), "wrong-password"),
                                    std::string("X-Forwarded-For: ") + address + "\r\n"));
    if (i + 1 == kSiteBound) {
      ASSERT_TRUE(harness::eventually([&] { return gate.waiting() >= kSiteBound; }));
    } else if (i >= kSiteBound) {
      const auto reply = held.back()->read_reply();
      EXPECT_EQ(reply.status, 429) << i << ": " << reply.body;
      EXPECT_EQ(reply.header("Retry-After"), "1") << i;
      refused += reply.status == 429;
    }
  }
  EXPECT_EQ(gate.waiting(), kSiteBound);
  EXPECT_EQ(refused, kFlood - kSiteBound);

  // The checks go on; the site waits with no more than its own bound.
  std::atomic<bool> done = false;
  std::atomic<std::size_t> most_waiting = 0;
  std::thread watch([&] {
    while (!done) {
      most_waiting = std::max(most_waiting.load(), gate.waiting());
      std::this_thread::sleep_for(2ms);
    }
  });
  const auto stop_watching = [&] {
    done = true;
    if (watch.joinable()) watch.join();
  };
  struct Finally {
    std::function<void()> run;
    ~Finally() { run(); }
  } watched{stop_watching};
  held_gate.release();

  // Meanwhile a real user signs in from elsewhere, five times, and an
  // integration's key not yet checked is let in: each within a bound far
  // above a loaded machine's, each ahead of the site's waiting sign-ins.
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    const auto reply = send_once(api.port(), login_request(login_body("owner", "right-password"),
                                                           "Connection: close\r\nX-Forwarded-For: 198.51.100.4\r\n"));
    EXPECT_EQ(reply.status, 200) << i << ": " << reply.body;
    EXPECT_LT(Clock::now() - start, 10s * harness::kSanitizerSlowdown) << i;
  }
  {
    const auto start = Clock::now();
    const auto reply =
        send_once(api.port(), "GET /api/v1/companies HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                              "X-Forwarded-For: 203.0.113.40\r\nAuthorization: Bearer " + key + "\r\n\r\n");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_LT(Clock::now() - start, 10s * harness::kSanitizerSlowdown);
  }

  // Every one of the site's waiting sign-ins is checked and refused.
  std::size_t checked = 0;
  for (std::size_t i = 0; i < kSiteBound; ++i) {
    const auto reply = held[i]->read_reply();
    EXPECT_EQ(reply.status, 401) << i << ": " << reply.body;
    checked += reply.status == 401;
  }
  stop_watching();
  EXPECT_EQ(checked, kSiteBound);
  // The real user's own sign-in may wait beside them for a moment.
  EXPECT_LE(most_waiting.load(), kSiteBound + 1);
}

TEST(WaitingRoom, ANewcomerFindingEveryPlaceHeldBySignInsTakesTheNewestOfTheLargestSource) {
  ApiHarness api;
  auto& gate = *api.state().passwords;
  // The one shed is drawn among the largest source's waiters: here the last
  // of them, its newest.
  gate.draw_with([](std::size_t count) { return count - 1; });
  HeldGate held_gate(gate);
  ASSERT_EQ(held_gate.holding(), gate.slots());
  const auto waiting_are = [&](std::size_t n) { return harness::eventually([&] { return gate.waiting() >= n; }); };

  // One proxy address holding as many connections as an address may, each a
  // sign-in waiting at the gate: 40 from networks of one /24, the rest from
  // a /24 each; the last one sent is the newest of the largest source.
  constexpr std::size_t kHeld = 64;
  const auto client = [](std::size_t i) {
    return i < 40 || i == kHeld - 1 ? "10.40.0." + std::to_string(i + 1) : "10.41." + std::to_string(i) + ".1";
  };
  std::vector<std::unique_ptr<RawConnection>> held;
  for (std::size_t i = 0; i < kHeld; ++i) {
    // The newest goes in only once every other one waits.
    if (i == kHeld - 1) {
      ASSERT_TRUE(waiting_are(kHeld - 1));
    }
    held.push_back(std::make_unique<RawConnection>(api.port(), false, "127.0.9.1"));
    held.back()->send(login_request(login_body("guest" + std::to_string(i), "wrong-password"),
                                    "X-Forwarded-For: " + client(i) + "\r\n"));
  }
  ASSERT_TRUE(waiting_are(kHeld));
  ASSERT_EQ(gate.waiting(), kHeld);

  // The next connection of the address finds no place, and is served all
  // the same: the newest waiter of the largest source gave up its place,
  // answered at once, while every check still waits.
  const auto newcomer =
      send_once(api.port(), "GET /api/v1/auth/mode HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.9.1");
  EXPECT_EQ(newcomer.status, 200);
  const auto shed = held.back()->read_reply();
  EXPECT_EQ(shed.status, 503) << shed.body;
  EXPECT_EQ(shed.header("Retry-After"), "1");
  EXPECT_EQ(nlohmann::json::parse(shed.body).value("error_key", ""), "error.busy");
  EXPECT_EQ(gate.waiting(), kHeld - 1);

  // Every other one is checked in its turn.
  held_gate.release();
  for (std::size_t i = 0; i + 1 < kHeld; ++i) {
    const auto reply = held[i]->read_reply();
    EXPECT_EQ(reply.status, 401) << i << ": " << reply.body;
  }
}

// The Retry-After of an answer, in seconds; -1 without one.
int retry_after(const RawConnection::Reply& reply) {
  if (!reply.has("Retry-After")) return -1;
  return std::stoi(reply.header("Retry-After"));
}

TEST(WaitingRoom, EveryRefusalForNowOfAFloodSaysWhenToComeBack) {
  ApiHarness api;
  const auto admin = api.add_user("admin", {{"default", "Admin"}});
  api.set_password(admin, "right-password");
  // Sign-ins from one network, a user name each: the network's limit, then
  // the account's lock and its user-name limit from elsewhere.
  std::vector<std::future<RawConnection::Reply>> flood;
  for (int i = 0; i < 40; ++i) {
    flood.push_back(std::async(std::launch::async, [&, i] {
      return send_once(api.port(), login_request(login_body("nobody" + std::to_string(i), "wrong"),
                                                 "Connection: close\r\nX-Forwarded-For: 2001:db8:5:5::" +
                                                     std::to_string(i + 1) + "\r\n"));
    }));
  }
  int limited = 0;
  for (auto& f : flood) {
    const auto reply = f.get();
    if (reply.status == 429 || reply.status == 503) {
      ++limited;
      EXPECT_GE(retry_after(reply), 1) << reply.status_line;
      EXPECT_LE(retry_after(reply), 15 * 60) << reply.status_line;
    } else {
      EXPECT_EQ(reply.status, 401);
    }
  }
  EXPECT_EQ(limited, 35);
  for (int i = 0; i < 5; ++i) {
    send_once(api.port(), login_request(login_body("admin", "wrong"), "Connection: close\r\nX-Forwarded-For: 10.1.1." +
                                                                         std::to_string(i + 1) + "\r\n"));
  }
  const auto by_name = send_once(api.port(), login_request(login_body("admin", "right-password"),
                                                           "Connection: close\r\nX-Forwarded-For: 10.1.2.1\r\n"));
  EXPECT_EQ(by_name.status, 429);
  EXPECT_GT(retry_after(by_name), 60);
  // The lock, once the limiter has forgotten (a restart, say).
  api.state().login_limiter->reset("user:admin");
  const auto locked = send_once(api.port(), login_request(login_body("admin", "right-password"),
                                                          "Connection: close\r\nX-Forwarded-For: 10.1.3.1\r\n"));
  EXPECT_EQ(locked.status, 401);
  EXPECT_GT(retry_after(locked), 60);
  EXPECT_LE(retry_after(locked), 15 * 60);

  // A costly action's limit.
  const auto session = api.add_session(admin);
  const std::string audit_export = "GET /api/v1/audit/export?company_id=default HTTP/1.1\r\nHost: x\r\n"
                                   "Connection: close\r\nx-session-id: " + session + "\r\n\r\n";
  RawConnection::Reply last;
  for (int i = 0; i < 21; ++i) last = send_once(api.port(), audit_export);
  EXPECT_EQ(last.status, 429);
  EXPECT_GE(retry_after(last), 250);
  EXPECT_LE(retry_after(last), 5 * 60);
}

TEST(WaitingRoom, ASignInsRequestIsSmallAndWhatWaitsKeepsTheServerSmall) {
  harness::TestServer server;
  ASSERT_EQ(server.client().get("/api/v1/auth/mode").status, 200);
  const auto resident_kib = [&] {
    std::ifstream status("/proc/" + std::to_string(server.pid()) + "/status");
    std::string line;
    long peak = -1;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
    }
    return peak;
  };
  // A padded body is refused on its head, before it waits; so is a head
  // padded past what a sign-in needs.
  const std::string padded = login_body("someone", std::string(64 * 1024, 'x'));
  EXPECT_EQ(send_once(server.port(), login_request(padded, "Connection: close\r\n")).status, 413);
  EXPECT_EQ(send_once(server.port(), login_request(login_body("someone", "x"), "Connection: close\r\nX-Pad: " +
                                                                                   std::string(32 * 1024, 'p') + "\r\n"))
                .status,
            431);
  // A chunked one past the limit as well.
  EXPECT_EQ(send_once(server.port(), chunked_login(padded, "", "")).status, 413);
  // Sign-ins announcing a megabyte each, held open: each refused at once.
  std::vector<std::unique_ptr<RawConnection>> large;
  for (int i = 0; i < 100; ++i) {
    large.push_back(std::make_unique<RawConnection>(server.port(), false, "127.0.6." + std::to_string(1 + i % 8)));
    large.back()->try_send("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.10." +
                           std::to_string(i) + ".1\r\nContent-Type: application/json\r\nContent-Length: 1048576"
                           "\r\n\r\n{\"username\":\"x\",\"password\":\"" + std::string(60 * 1024, 'z'));
  }
  for (auto& connection : large) EXPECT_EQ(connection->read_reply().status, 413);

  // 400 sign-ins held open, each of them as large as a sign-in may be, from
  // as many sites behind the proxy: the server stays small.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 400; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.port(), false, "127.0.5." + std::to_string(1 + i % 16)));
    const std::string body = login_body("visitor" + std::to_string(i), std::string(7 * 1024, 'y'));
    held.back()->send(login_request(body, "X-Forwarded-For: 10.9." + std::to_string(i % 250) + "." +
                                              std::to_string(1 + i / 250) + "\r\nX-Pad: " +
                                              std::string(15 * 1024, 'p') + "\r\n"));
  }
  int answered = 0;
  for (auto& connection : held) answered += connection->read_reply().status == 401;
  EXPECT_EQ(answered, 400);
  MORVINTA_SKIP_MEMORY_BOUND_UNDER_SANITIZER();
  const long peak = resident_kib();
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, 200 * 1024) << "peak " << peak << " KiB";
}

}  // namespace
}  // namespace morvinta
