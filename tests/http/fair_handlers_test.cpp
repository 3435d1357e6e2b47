// One caller flooding the server with heavy requests cannot starve another:
// its requests wait in its own line and run a few at a time, so another
// caller's cheap request finds a worker and a database connection free, and
// a request whose client has gone before its turn is not run at all.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/api_harness.hpp"
#include "support/raw_connection.hpp"
#include "support/waits.hpp"

namespace morvinta {
namespace {

using namespace std::chrono_literals;
using harness::ApiHarness;
using harness::ApiHarnessOptions;
using harness::RawConnection;

constexpr int kFlood = 40;
// A heavy list holds its database connection this long and answers this much.
constexpr auto kHeavyTime = 1000ms;
constexpr std::size_t kHeavyReply = 2u << 20;
// Answered in milliseconds when the flood is kept in its line; behind the
// flood (some 35 requests for the pool's 5 connections) it takes some 7 s.
// The bound leaves a loaded machine its margin either way.
constexpr auto kCheapBound = 3000ms;

struct Heavy {
  std::atomic<int> runs = 0;
};

ApiHarnessOptions with_heavy_list(Heavy& heavy) {
  http::Router r;
  r.get("/", [&heavy](http::RequestContext& ctx) {
    ++heavy.runs;
    auto lease = ctx.app().pool->acquire();
    std::this_thread::sleep_for(kHeavyTime);
    return http::Response::text(200, std::string(kHeavyReply, 'x'));
  });
  ApiHarnessOptions options;
  options.modules.emplace_back("/api/v1/heavy", std::move(r));
  return options;
}

// The longest of a few requests of the other caller, made while the flood runs.
std::chrono::milliseconds cheap_wait(const ApiHarness& api, const harness::HeaderList& session) {
  std::chrono::milliseconds longest{0};
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto me = api.client().get("/api/v1/auth/me", session);
    EXPECT_EQ(me.status, 200) << me.body;
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start));
    std::this_thread::sleep_for(100ms);
  }
  return longest;
}

TEST(FairHandlers, OneCallersFloodOfHeavyRequestsLeavesAnothersCheapRequestsAnswered) {
  Heavy heavy;
  ApiHarness api{with_heavy_list(heavy)};
  const auto flooder = api.add_user("flooder", {{"default", "Admin"}});
  const auto other = api.add_user("other");
  const std::string flood_session = api.add_session(flooder);
  const auto other_session = api.session_headers(other);
  const std::string request =
      "GET /api/v1/heavy HTTP/1.1\r\nHost: x\r\nx-session-id: " + flood_session + "\r\n\r\n";
  ASSERT_EQ(api.client().get("/api/v1/heavy", {{"x-session-id", flood_session}}).status, 200);

  enum class Flood { Reading, NotReading, ClosingEarly };
  for (const auto mode : {Flood::Reading, Flood::NotReading, Flood::ClosingEarly}) {
    const std::string name = mode == Flood::Reading ? "reading" : mode == Flood::NotReading ? "not reading" : "closing";
    const int runs_before = heavy.runs;
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int i = 0; i < kFlood; ++i) {
      flood.push_back(std::make_unique<RawConnection>(api.port()));
      flood.back()->send(request);
    }
    std::vector<std::thread> readers;
    if (mode == Flood::Reading) {
      for (auto& connection : flood) {
        readers.emplace_back([&connection] {
          try {
            EXPECT_EQ(connection->read_reply().body.size(), kHeavyReply);
          } catch (const std::exception& e) {
            ADD_FAILURE() << "a heavy reply was cut: " << e.what();
          }
        });
      }
    }
    // The flood holds its share of the workers before anyone else asks.
    ASSERT_TRUE(harness::eventually_every(10ms, [&] { return heavy.runs - runs_before >= 2; }, 30s)) << name;
    if (mode == Flood::ClosingEarly) {
      flood.clear();  // every client gone, most of their requests still waiting
    }
    EXPECT_LT(cheap_wait(api, other_session), kCheapBound) << name;
    for (auto& reader : readers) reader.join();
    if (mode == Flood::ClosingEarly) {
      std::this_thread::sleep_for(2 * kHeavyTime + 500ms);  // those running end; the rest would have begun
      EXPECT_LE(heavy.runs - runs_before, kFlood / 2) << "requests of clients that had gone were run";
    }
  }
}

}  // namespace
}  // namespace morvinta
