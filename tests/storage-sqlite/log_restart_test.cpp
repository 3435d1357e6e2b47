// The log is started again while readers and writers overlap on a disk whose
// syncs are slow: the restart's own copying and syncing leave the readers
// their time, so that it does not give up on the first reader it meets. And
// beside long reads that overlap, so that no restart could ever run, the log
// past its limit gets a gap (new readers wait for those in flight) at whose
// end it starts again, its file cut back once no read is in flight; the
// reads of a request that changes the books pass the gap, so that its write
// never waits for the reads in flight.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/slow_sync_vfs.hpp"
#include "support/process.hpp"
#include "support/waits.hpp"

namespace morvinta::storage_test {
namespace {

TEST(LogRestart, TheLogStaysSmallOnADiskWhoseSyncsAreSlowerThanTheRestartWaits) {
  harness::TempDir dir;
  // Longer than the most a restart waits for the readers.
  const auto vfs = slow_sync_vfs(std::chrono::milliseconds(60));
  auto pool = storage::Pool::connect("sqlite:" + (dir / "pool.db").string() + "?vfs=" + vfs);
  pool->acquire()->exec("CREATE TABLE t (v BLOB)");
  constexpr int kCommits = 3000;  // some 9,000 pages of log were it never started again
  {
    // A reader that reads over and over, holding each read a millisecond:
    // at almost any moment it reads the log. The threads are stopped and
    // joined however the test ends.
    std::jthread reader([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        auto lease = pool->acquire();
        SQLite::Statement q(lease.db(), "SELECT MAX(rowid) FROM t");
        q.executeStep();  // the read lasts until the statement ends
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::vector<std::jthread> writers;
    for (int w = 0; w < 3; ++w) {
      writers.emplace_back([&] {
        for (int i = 0; i < kCommits / 3; ++i) pool->acquire()->exec("INSERT INTO t VALUES (zeroblob(3000))");
      });
    }
  }
  int page_size = 0;
  {
    auto lease = pool->acquire();
    SQLite::Statement q(lease.db(), "PRAGMA page_size");
    q.executeStep();
    page_size = q.getColumn(0).getInt();
  }
  // Started again once it passed a thousand pages or two, the log never
  // comes near three pages a commit.
  const auto log_bytes = std::filesystem::file_size(dir / "pool.db-wal");
  EXPECT_LT(log_bytes, static_cast<std::uintmax_t>(kCommits * 3 / 2) * page_size)
      << "the log was not started again beside the readers";
}

// Beside two readers whose reads overlap, one writer commits as fast as it
// can, on a plain disk and on one whose database syncs are slow (so that
// the restart's copying at a gap's end takes long, as on a loaded or
// sanitized machine): the largest the log's file grew, and the reads done.
struct BesideLongReads {
  std::uintmax_t most = 0;
  int reads = 0;
  std::uintmax_t after = 0;  // the file once the readers have gone
};

BesideLongReads write_beside_long_reads(std::chrono::milliseconds sync_pause, std::uint64_t limit_bytes) {
  harness::TempDir dir;
  storage::PoolSettings settings;
  settings.log_limit_bytes = limit_bytes;
  const std::string vfs = sync_pause.count() > 0 ? "?vfs=" + slow_sync_vfs(sync_pause) : "";
  auto pool = storage::Pool::connect("sqlite:" + (dir / "pool.db").string() + vfs, settings);
  pool->acquire()->exec("CREATE TABLE t (v BLOB)");
  const auto log_bytes = [&] {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(dir / "pool.db-wal", ec);
    return ec ? std::uintmax_t{0} : bytes;
  };
  constexpr int kCommits = 6000;  // some 18,000 pages, 70 MB, were the log never started again
  BesideLongReads seen;
  std::atomic<int> reads = 0;
  {
    // Two readers whose reads (a read transaction held 150 ms each) overlap:
    // at every moment one of them reads the log.
    std::vector<std::jthread> readers;
    for (int r = 0; r < 2; ++r) {
      readers.emplace_back([&, r](std::stop_token stop) {
        if (r == 1) std::this_thread::sleep_for(std::chrono::milliseconds(75));
        while (!stop.stop_requested()) {
          auto lease = pool->acquire();
          SQLite::Transaction read(lease.db());
          SQLite::Statement q(lease.db(), "SELECT COUNT(*) FROM t");
          q.executeStep();
          std::this_thread::sleep_for(std::chrono::milliseconds(150));
          read.commit();
          ++reads;
        }
      });
    }
    std::jthread writer([&] {
      for (int i = 0; i < kCommits; ++i) {
        pool->acquire_writer()->exec("INSERT INTO t VALUES (zeroblob(3000))");
        if (i % 50 == 0) seen.most = std::max(seen.most, log_bytes());
      }
    });
    writer.join();
  }
  seen.most = std::max(seen.most, log_bytes());
  seen.reads = reads.load();
  // With the readers gone, the next restart cuts the file back.
  for (int i = 0; i < 1200; ++i) pool->acquire_writer()->exec("INSERT INTO t VALUES (zeroblob(3000))");
  seen.after = log_bytes();
  return seen;
}

TEST(LogRestart, BesideLongReadsThatOverlapTheLogIsBroughtBackToItsLimitAndCut) {
  constexpr std::uint64_t kLimit = 4 * 1024 * 1024;
  for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(150)}) {
    SCOPED_TRACE(pause.count() == 0 ? "a plain disk" : "a disk whose database syncs take 150 ms");
    const auto seen = write_beside_long_reads(pause, kLimit);
    // The writer waits for the gap's restart once the log has grown half as
    // much again as its limit, however long the reads in flight or the
    // restart's copying take: the log stays well within twice its limit,
    // and the readers went on reading.
    EXPECT_LT(seen.most, 2 * kLimit) << "the log grew beside the readers";
    EXPECT_GT(seen.reads, 4);
    EXPECT_LT(seen.after, kLimit) << "the log's file kept its length";
  }
}

TEST(LogRestart, AReadThatComesWhileTheLogIsStartedAgainWaitsAtMostItsLongest) {
  harness::TempDir dir;
  storage::PoolSettings settings;
  settings.log_limit_bytes = 4 * 1024 * 1024;
  settings.log_gate_longest = std::chrono::seconds(1);
  // Database syncs so slow that the restart at the gap's end, which copies
  // the log into the database first, takes far longer than a read may wait.
  const auto vfs = slow_sync_vfs(std::chrono::seconds(4));
  auto pool = storage::Pool::connect("sqlite:" + (dir / "pool.db").string() + "?vfs=" + vfs, settings);
  pool->acquire()->exec("CREATE TABLE t (v BLOB)");
  std::promise<void> begun;
  std::promise<void> release;
  std::jthread held([&, released = release.get_future()] {
    auto lease = pool->acquire();
    SQLite::Transaction read(lease.db());
    SQLite::Statement q(lease.db(), "SELECT COUNT(*) FROM t");
    q.executeStep();
    begun.set_value();
    released.wait();
    q.reset();
    read.commit();
  });
  begun.get_future().wait();
  for (int i = 0; i < 6000 && !pool->readers_gate_closed(); ++i) {
    pool->acquire_writer()->exec("INSERT INTO t VALUES (zeroblob(3000))");
  }
  ASSERT_TRUE(pool->readers_gate_closed()) << "the log never passed its limit beside the held read";
  // The read the gap waited for ends: the log is copied and started again,
  // slowly. A new read meanwhile goes on once it has waited its longest,
  // while the restart is still under way.
  // (The pool's own thread starts the log again once the read has ended.)
  release.set_value();
  bool gap_still_closed = false;
  std::jthread reader([&] {
    auto lease = pool->acquire();
    SQLite::Statement q(lease.db(), "SELECT COUNT(*) FROM t");
    q.executeStep();
    gap_still_closed = pool->readers_gate_closed();
  });
  reader.join();
  EXPECT_TRUE(gap_still_closed) << "the read waited for the whole restart";
  held.join();
  ASSERT_TRUE(harness::eventually([&] { return !pool->readers_gate_closed(); }));
}

// A pool whose log is past its limit while a read is held open, so that the
// gate is closed on it: the gate stays closed until the test lets the read
// go (it would open by itself only after ten minutes). Its threads are let
// go and joined however the test ends.
class HeldGap {
 public:
  HeldGap() {
    storage::PoolSettings settings;
    settings.log_limit_bytes = 4 * 1024 * 1024;
    settings.log_gate_longest = std::chrono::minutes(10);
    pool_ = storage::Pool::connect("sqlite:" + (dir_ / "pool.db").string(), settings);
    pool_->acquire()->exec("CREATE TABLE t (v BLOB)");
    hold_read(std::nullopt).wait();
    // Some 1,200 commits bring the log past its limit; the restart they call
    // for fails on the held read and the gate closes on it.
    for (int i = 0; i < 6000 && !gate_closed(); ++i) {
      pool_->acquire_writer()->exec("INSERT INTO t VALUES (zeroblob(3000))");
    }
  }
  ~HeldGap() {
    for (std::size_t i = 0; i < releases_.size(); ++i) release(i);
    threads_.clear();
  }

  storage::Pool& pool() { return *pool_; }
  std::uintmax_t log_bytes() {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(dir_ / "pool.db-wal", ec);
    return ec ? std::uintmax_t{0} : bytes;
  }
  bool gate_closed() { return pool_->readers_gate_closed(); }

  // `work` on a thread of its own; the future is ready once it has ended.
  std::future<void> run(std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    auto done = task.get_future();
    threads_.emplace_back(std::move(task));
    return done;
  }
  // A read held open until release(n) (n counts the held reads from 0, the
  // gap's own first), within a request scope of `work` (none: outside any);
  // the future is ready once the read has begun.
  std::future<void> hold_read(std::optional<storage::RequestWork> work) {
    releases_.emplace_back();
    released_.push_back(false);
    auto begun = std::make_shared<std::promise<void>>();
    auto begun_future = begun->get_future();
    run([this, work, begun, release = releases_.back().get_future().share()] {
      std::optional<storage::RequestLease> scope;
      if (work) scope.emplace(*pool_, *work);
      auto lease = pool_->acquire();
      SQLite::Transaction read(lease.db());
      SQLite::Statement q(lease.db(), "SELECT COUNT(*) FROM t");
      q.executeStep();
      begun->set_value();
      release.wait();
      q.reset();
      read.commit();
    });
    return begun_future;
  }
  void release(std::size_t n) {
    if (released_.at(n)) return;
    released_[n] = true;
    releases_[n].set_value();
  }
  // Whether the log was started again from the beginning of its file: some
  // 600 pages of commits (well under the file's length) leave it as long as
  // it was.
  bool writes_reuse_the_log() {
    const auto before = log_bytes();
    for (int i = 0; i < 300; ++i) pool_->acquire_writer()->exec("INSERT INTO t VALUES (zeroblob(3000))");
    return log_bytes() == before;
  }
  // Whether, with every held read let go, the restart after the next
  // thousand pages cuts the file back under the log's limit.
  bool cut_once_reads_end() {
    for (std::size_t i = 0; i < releases_.size(); ++i) release(i);
    for (int i = 0; i < 3000; ++i) {
      pool_->acquire_writer()->exec("INSERT INTO t VALUES (zeroblob(3000))");
      if (log_bytes() < 4u * 1024 * 1024) return true;
    }
    return false;
  }
  // A writing request's look-up and its write, within a request scope of
  // `work`.
  std::future<void> write_as_request(storage::RequestWork work) {
    return run([this, work] {
      storage::RequestLease scope(*pool_, work);
      {
        auto lease = pool_->acquire();
        SQLite::Statement q(lease.db(), "SELECT COUNT(*) FROM t");
        q.executeStep();
      }
      pool_->write_grouped([](storage::Lease& lease) { lease->exec("INSERT INTO t VALUES (zeroblob(100))"); });
    });
  }

 private:
  harness::TempDir dir_;
  std::shared_ptr<storage::Pool> pool_;
  std::deque<std::promise<void>> releases_;
  std::vector<bool> released_;
  std::vector<std::jthread> threads_;
};

bool ready(const std::future<void>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

TEST(LogRestart, DuringTheLogsGapAWritingRequestIsAnsweredWhileNewReadsWait) {
  HeldGap gap;
  ASSERT_TRUE(gap.gate_closed()) << "the log never passed its limit beside the held read";
  auto plain_read = gap.hold_read(std::nullopt);
  auto request_read = gap.hold_read(storage::RequestWork::Reads);
  // The writer's look-up and write are done while the read in flight still
  // holds the gap: they do not wait for it.
  auto write = gap.write_as_request(storage::RequestWork::Changes);
  ASSERT_TRUE(harness::eventually([&] { return ready(write); })) << "the write waited for the reads in flight";
  write.get();
  EXPECT_TRUE(gap.gate_closed());
  // New reads, in a request's scope or not, wait for the gap's end.
  EXPECT_FALSE(ready(plain_read));
  EXPECT_FALSE(ready(request_read));
  // The held read ends: the log starts again and its file is cut back, then
  // the waiting reads go on.
  gap.release(0);
  ASSERT_TRUE(harness::eventually([&] { return ready(plain_read) && ready(request_read); }));
  EXPECT_FALSE(gap.gate_closed());
  // The log started again at the gap's end; its file keeps its length while
  // reads are in flight, and is cut back once they have ended.
  EXPECT_TRUE(gap.writes_reuse_the_log()) << "the log was not started again at the gap's end";
  EXPECT_TRUE(gap.cut_once_reads_end()) << "the log's file kept its length after the reads";
}

TEST(LogRestart, AWritingRequestsLongReadThatKeepsTheGapFromCuttingTheLogIsWaitedForByEveryone) {
  HeldGap gap;
  ASSERT_TRUE(gap.gate_closed()) << "the log never passed its limit beside the held read";
  // A long read sent as a change passes the gap and is still in flight when
  // the read the gap waited for ends: the restart fails on it.
  auto long_read = gap.hold_read(storage::RequestWork::Changes);
  ASSERT_TRUE(harness::eventually([&] { return ready(long_read); }));
  gap.release(0);
  ASSERT_TRUE(harness::eventually([&] { return gap.pool().readers_gate_closed(true); }))
      << "the next gap let writers' reads in beside the long read";
  // Now a writer's look-up waits too, until the long read has ended; then
  // the log is cut.
  auto write = gap.write_as_request(storage::RequestWork::Changes);
  EXPECT_FALSE(ready(write));
  gap.release(1);
  ASSERT_TRUE(harness::eventually([&] { return ready(write); }));
  write.get();
  EXPECT_FALSE(gap.gate_closed());
  EXPECT_TRUE(gap.writes_reuse_the_log()) << "the log was not started again at the gap's end";
  EXPECT_TRUE(gap.cut_once_reads_end()) << "the log's file kept its length after the reads";
}

}  // namespace
}  // namespace morvinta::storage_test
