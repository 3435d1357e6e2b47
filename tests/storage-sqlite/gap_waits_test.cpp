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
#include "storage-sqlite/slow_sync_vfs.hpp"
#include "support/process.hpp"
#include "support/sanitizer.hpp"
#include "support/waits.hpp"

namespace morvinta::storage_test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kCap = 1s;  // the most a read waits at the gate

// A pool whose log is past its limit beside a read held open by a request,
// so that the gate is closed on it, on a disk whose database syncs take
// 5 s: the restart at the gap's end, which copies the log into the
// database, takes far longer than a read may wait.
class SlowGap {
 public:
  SlowGap() {
    storage::PoolSettings settings;
    settings.log_limit_bytes = 4 * 1024 * 1024;
    settings.log_gate_longest = kCap;
    const auto vfs = slow_sync_vfs(5s);
    pool_ = storage::Pool::connect("sqlite:" + (dir_ / "pool.db").string() + "?vfs=" + vfs, settings);
    pool_->acquire()->exec("CREATE TABLE t (v BLOB)");
    held_ = std::jthread([this, released = release_.get_future()] {
      {
        storage::RequestLease request(*pool_);
        auto lease = pool_->acquire();
        SQLite::Transaction read(lease.db());
        SQLite::Statement q(lease.db(), "SELECT COUNT(*) FROM t");
        q.executeStep();
        begun_.set_value();
        released.wait();
        q.reset();
        read.commit();
      }
      // Its reads over, the request would send its answer now.
      answered_with_gap_closed_ = pool_->readers_gate_closed();
    });
    begun_.get_future().wait();
    for (int i = 0; i < 6000 && !pool_->readers_gate_closed(); ++i) {
      pool_->acquire_writer()->exec("INSERT INTO t VALUES (zeroblob(3000))");
    }
  }
  ~SlowGap() {
    end_held_read();
    // The restart under way ends before the pool goes.
  }

  storage::Pool& pool() { return *pool_; }
  // Lets the held read go, which ends the gap; returns once its request's
  // thread has gone on past its reads.
  void end_held_read() {
    if (ended_) return;
    ended_ = true;
    release_.set_value();
    held_.join();
  }
  bool answered_with_gap_closed() const { return answered_with_gap_closed_; }

 private:
  harness::TempDir dir_;
  std::shared_ptr<storage::Pool> pool_;
  std::promise<void> begun_;
  std::promise<void> release_;
  bool ended_ = false;
  bool answered_with_gap_closed_ = false;
  std::jthread held_;
};

TEST(GapWaits, TheRequestWhoseReadEndsTheGapGoesOnBeforeTheRestartEnds) {
  SlowGap gap;
  ASSERT_TRUE(gap.pool().readers_gate_closed()) << "the log never passed its limit beside the held read";
  gap.end_held_read();
  EXPECT_TRUE(gap.answered_with_gap_closed()) << "the request waited for the log's restart";
  // The restart goes on without it, and opens the gate at its end.
  EXPECT_TRUE(harness::eventually([&] { return !gap.pool().readers_gate_closed(); }));
}

TEST(GapWaits, ARequestOfManyLookUpsWaitsAtTheGateNoLongerThanItsCapInAll) {
  SlowGap gap;
  ASSERT_TRUE(gap.pool().readers_gate_closed()) << "the log never passed its limit beside the held read";
  gap.end_held_read();
  // During the restart, a request that reads through six look-ups, one
  // after the other, the connection given back between them as a
  // request's is.
  constexpr int kLookUps = 6;
  const auto start = Clock::now();
  bool closed_at_end = false;
  std::thread request([&] {
    storage::RequestLease scope(gap.pool());
    for (int i = 0; i < kLookUps; ++i) {
      auto lease = gap.pool().acquire();
      SQLite::Statement q(lease.db(), "SELECT COUNT(*) FROM t");
      q.executeStep();
    }
    closed_at_end = gap.pool().readers_gate_closed();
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
