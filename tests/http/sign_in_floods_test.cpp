// Sign-ins under floods: a sign-in waiting for its turn at the password
// gate holds a socket and a small record, never a worker thread, so that
// however many wait, a signed-in user is still served; an IPv6 client
// counts by its /64 in the sign-in limits; right passwords arriving
// together all sign in, the limits and the lock counting failures only; and
// an API key stored without its prefix is not locked out by made-up keys,
// and a fresh key is checked beside the sign-ins, never behind them.
#include <dirent.h>

#include <atomic>
#include <chrono>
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

namespace morvinta {
namespace {

using namespace std::chrono_literals;
using harness::ApiHarness;
using harness::HeldGate;
using harness::login_request;
using harness::RawConnection;

int login_status(std::uint16_t port, const std::string& username, const std::string& password,
                 const std::string& forwarded_for) {
  RawConnection connection(port);
  connection.send(login_request(username, password, "Connection: close\r\nX-Forwarded-For: " + forwarded_for + "\r\n"));
  return connection.read_reply().status;
}

// Threads of this process (the in-process server's among them).
int thread_count() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;
}

TEST(SignInFloods, SignInsHeldOpenAtTheGateHoldNoWorkerAndASignedInUserIsServed) {
  ApiHarness api;
  const auto user = api.add_user("reader");
  const auto session = api.session_headers(user);
  ASSERT_EQ(api.client().get("/api/v1/auth/me", session).status, 200);

  // Wrong sign-ins of visitors from 200 networks of as many sites (a site
  // is bounded as a whole), behind the proxy (eight loopback addresses, so
  // no one address holds too many sockets), never read, while every check
  // of the gate is held: all of them wait at the gate at once.
  constexpr std::size_t kHeldOpen = 200;
  auto& gate = *api.state().passwords;
  HeldGate held_gate(gate);
  ASSERT_EQ(held_gate.holding(), gate.slots());
  const int threads_before = thread_count();
  std::vector<std::unique_ptr<RawConnection>> held;
  for (std::size_t i = 0; i < kHeldOpen; ++i) {
    const std::string from = "127.0.1." + std::to_string(1 + i % 8);
    held.push_back(std::make_unique<RawConnection>(api.port(), false, from));
    held.back()->send(login_request("visitor" + std::to_string(i), "wrong-password",
                                    "X-Forwarded-For: 10.8." + std::to_string(i % 200) + ".1\r\n"));
  }
  int most_threads = thread_count();
  ASSERT_TRUE(harness::eventually([&] {
    most_threads = std::max(most_threads, thread_count());
    return gate.waiting() >= kHeldOpen;
  }));
  // While they all wait, the server has not grown a thread for each, and a
  // signed-in user is served.
  const auto me = api.client().get("/api/v1/auth/me", session);
  EXPECT_EQ(me.status, 200);
  most_threads = std::max(most_threads, thread_count());
  EXPECT_LT(most_threads - threads_before, 40) << "threads before " << threads_before;
  held_gate.release();

  // Each held-open sign-in is answered in its turn, none refused.
  std::size_t answered = 0;
  for (auto& connection : held) {
    const auto reply = connection->read_reply();
    EXPECT_EQ(reply.status, 401);
    answered += reply.status == 401;
  }
  EXPECT_EQ(answered, kHeldOpen);
  EXPECT_LE(api.state().passwords->most_at_once(), api.state().passwords->slots());
}

TEST(SignInFloods, AddressesOfOneSlash64AreLimitedAsOneNetwork) {
  ApiHarness api;
  // Ten wrong sign-ins, each from a new address of one /64, each for a user
  // name of its own: the network is limited from its sixth on.
  for (int i = 0; i < 10; ++i) {
    const std::string address = "2001:db8:1:1::" + std::to_string(i + 1);
    EXPECT_EQ(login_status(api.port(), "nobody" + std::to_string(i), "wrong-password", address), i < 5 ? 401 : 429)
        << address;
  }
  // The same written in other forms is the same network; the next /64 is not.
  EXPECT_EQ(login_status(api.port(), "nobody-a", "wrong-password", "[2001:db8:1:1:ffff::9]:4431"), 429);
  EXPECT_EQ(login_status(api.port(), "nobody-b", "wrong-password", "2001:0db8:0001:0001:0:0:0:abc"), 429);
  EXPECT_EQ(login_status(api.port(), "nobody-c", "wrong-password", "2001:db8:1:2::1"), 401);
  // An IPv4 client is limited by its own address alone.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(login_status(api.port(), "v4-" + std::to_string(i), "wrong-password", "198.51.100.7"), 401);
  }
  EXPECT_EQ(login_status(api.port(), "v4-x", "wrong-password", "198.51.100.7"), 429);
  EXPECT_EQ(login_status(api.port(), "v4-y", "wrong-password", "198.51.100.8"), 401);
}

TEST(SignInFloods, RightPasswordsArrivingTogetherAllSignInAndLockNothing) {
  ApiHarness api;
  const auto admin = api.add_user("admin", {{"default", "Admin"}});
  api.set_password(admin, "right-password");

  // Twelve at once from one address, then sixteen clients signing in again
  // and again: every one is signed in, the account is never locked.
  for (const auto& [clients, rounds] : std::vector<std::pair<int, int>>{{12, 1}, {16, 4}}) {
    std::atomic<int> signed_in = 0;
    std::vector<std::string> refusals(clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        for (int r = 0; r < rounds; ++r) {
          const int status = login_status(api.port(), "admin", "right-password", "203.0.113.5");
          if (status == 200) {
            ++signed_in;
          } else {
            refusals[c] += std::to_string(status) + " ";
          }
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(signed_in.load(), clients * rounds);
    for (const auto& refused : refusals) EXPECT_EQ(refused, "");
    EXPECT_EQ(api.count("SELECT failed_login_attempts FROM users WHERE username = 'admin'"), 0);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM users WHERE username = 'admin' AND locked_until IS NOT NULL"), 0);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM audit_log WHERE action IN ('login_blocked', 'login_failed')"), 0);
  }

  // Wrong passwords arriving together are all checked and counted, and no
  // more of them than the limit allows: the five in flight fail, the rest
  // are refused without a check, and the account is locked after five.
  std::vector<std::thread> guesses;
  std::vector<int> statuses(10);
  for (int i = 0; i < 10; ++i) {
    guesses.emplace_back([&, i] {
      statuses[i] = login_status(api.port(), "admin", "wrong-" + std::to_string(i), "203.0.113.6");
    });
  }
  for (auto& t : guesses) t.join();
  int failed = 0;
  int limited = 0;
  for (const int status : statuses) {
    failed += status == 401;
    limited += status == 429;
  }
  EXPECT_EQ(failed, 5);
  EXPECT_EQ(limited, 5);
  EXPECT_EQ(api.count("SELECT failed_login_attempts FROM users WHERE username = 'admin'"), 5);
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_failed'"), 5);
}

TEST(SignInFloods, AKeyStoredWithoutItsPrefixIsNotLockedOutByMadeUpKeys) {
  ApiHarness api;
  const auto owner = api.add_user("robot", {{"default", "Admin"}});
  const auto key = api.add_api_key(owner, "default", false);
  const auto bearer = [](const std::string& token) { return harness::HeaderList{{"Authorization", "Bearer " + token}}; };
  // Made-up keys of every prefix from the key's own address: each one is
  // checked against the stored hash (the key names no prefix) and refused.
  for (int i = 0; i < 8; ++i) {
    const std::string made_up = std::to_string(10000000 + i) + key.substr(8);
    EXPECT_EQ(api.client().get("/api/v1/auth/me", bearer(made_up)).status, 401) << i;
  }
  // Its holder is still let in, and the key gets its prefix.
  EXPECT_EQ(api.client().get("/api/v1/companies", bearer(key)).status, 200);
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM api_keys WHERE key_prefix = '" + key.substr(0, 8) + "'"), 1);
  // Wrong keys that share its prefix count against it as any key's do.
  std::string wrong = key;
  wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
  for (int i = 0; i < 5; ++i) EXPECT_EQ(api.client().get("/api/v1/companies", bearer(wrong)).status, 401);
  EXPECT_EQ(api.client().get("/api/v1/companies", bearer(wrong)).status, 429);
}

TEST(SignInFloods, AFreshKeyIsCheckedWhileEverySignInCheckIsTakenAndMoreWait) {
  ApiHarness api;
  const auto owner = api.add_user("owner", {{"default", "Admin"}});
  const auto key = api.add_api_key(owner, "default");
  auto& signins = *api.state().passwords;
  // Every place of the sign-ins' gate held, and wrong sign-ins from as many
  // networks waiting behind them.
  HeldGate held_gate(signins);
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int i = 0; i < 24; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(api.port(), false, "127.0.5." + std::to_string(1 + i % 8)));
    waiting.back()->send(login_request("guess" + std::to_string(i), "wrong-password",
                                       "X-Forwarded-For: 10.9." + std::to_string(i) + ".1\r\n"));
  }
  ASSERT_TRUE(harness::eventually([&] { return signins.waiting() >= 24; }));
  // A key not checked yet: its check has a gate of its own, and is
  // answered while the sign-ins still wait.
  auto reply = std::async(std::launch::async, [&] {
    return api.client().get("/api/v1/companies", {{"Authorization", "Bearer " + key}}).status;
  });
  const bool answered = reply.wait_for(60s * harness::kSanitizerSlowdown) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the key's check waited behind the sign-ins";
  EXPECT_EQ(signins.waiting(), 24u) << "the sign-ins were let through meanwhile";
  held_gate.release();
  EXPECT_EQ(reply.get(), 200);
  for (auto& c : waiting) EXPECT_EQ(c->read_reply().status, 401);
  EXPECT_GE(api.state().key_checks->most_at_once(), 1u);
}

}  // namespace
}  // namespace morvinta
