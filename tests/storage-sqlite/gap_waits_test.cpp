// The waits at the log's gap while its restart copies slowly (a disk whose
// database syncs take seconds): a request of many look-ups waits at the
// readers' gate no longer in all than one look-up may, and the request
// whose read ends the gap goes on to its answer while the log is started
// again on the pool's own thread.
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/slow_gap.hpp"
#include "support/process.hpp"
#include "support/sanitizer.hpp"
#include "support/waits.hpp"

namespace morvinta::storage_test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kCap = 1s;  // the most a read waits at the gate

// A slow gap on a temporary file, its database syncs taking 5 s each: the
// restart takes far longer than a read may wait.
class TestGap {
 public:
  TestGap() : gap_(dir_ / "pool.db", 5s, kCap) {}
  SlowGap* operator->() { return &gap_; }

 private:
  harness::TempDir dir_;
  SlowGap gap_;
};

TEST(GapWaits, TheRequestWhoseReadEndsTheGapGoesOnBeforeTheRestartEnds) {
  TestGap gap;
  ASSERT_TRUE(gap->pool().readers_gate_closed()) << "the log never passed its limit beside the held read";
  gap->end_held_read();
  EXPECT_TRUE(gap->answered_with_gap_closed()) << "the request waited for the log's restart";
  // The restart goes on without it, and opens the gate at its end.
  EXPECT_TRUE(harness::eventually([&] { return !gap->pool().readers_gate_closed(); }));
}

TEST(GapWaits, ARequestOfManyLookUpsWaitsAtTheGateNoLongerThanItsCapInAll) {
  TestGap gap;
  ASSERT_TRUE(gap->pool().readers_gate_closed()) << "the log never passed its limit beside the held read";
  gap->end_held_read();
  // During the restart, a request that reads through six look-ups, one
  // after the other, the connection given back between them as a
  // request's is.
  constexpr int kLookUps = 6;
  const auto start = Clock::now();
  bool closed_at_end = false;
  std::thread request([&] {
    storage::RequestLease scope(gap->pool());
    for (int i = 0; i < kLookUps; ++i) {
      auto lease = gap->pool().acquire();
      SQLite::Statement q(lease.db(), "SELECT COUNT(*) FROM t");
      q.executeStep();
    }
    closed_at_end = gap->pool().readers_gate_closed();
  });
  request.join();
  const auto waited = Clock::now() - start;
  // Waiting its cap once for every look-up, it would take six. The margin
  // is wide: a loaded machine must pass.
  EXPECT_LT(waited, kCap * 3 * harness::kSanitizerSlowdown) << "the request waited its cap for each look-up";
  EXPECT_TRUE(closed_at_end) << "the restart ended before the request: nothing was measured";
}

}  // namespace
}  // namespace morvinta::storage_test
