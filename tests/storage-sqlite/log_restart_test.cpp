// The log is started again while readers and writers overlap on a disk whose
// syncs are slow: the restart's own copying and syncing leave the readers
// their time, so that it does not give up on the first reader it meets. And
// beside long reads that overlap, so that no restart could ever run, the log
// past its limit gets a gap (new readers wait for those in flight), and its
// file is cut back.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/slow_sync_vfs.hpp"
#include "support/process.hpp"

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

TEST(LogRestart, BesideLongReadsThatOverlapTheLogIsBroughtBackToItsLimitAndCut) {
  harness::TempDir dir;
  storage::PoolSettings settings;
  settings.log_limit_bytes = 4 * 1024 * 1024;
  auto pool = storage::Pool::connect("sqlite:" + (dir / "pool.db").string(), settings);
  pool->acquire()->exec("CREATE TABLE t (v BLOB)");
  const auto log_bytes = [&] {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(dir / "pool.db-wal", ec);
    return ec ? std::uintmax_t{0} : bytes;
  };
  constexpr int kCommits = 6000;  // some 18,000 pages, 70 MB, were the log never started again
  std::uintmax_t most = 0;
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
        if (i % 50 == 0) most = std::max(most, log_bytes());
      }
    });
    writer.join();
  }
  // The log stayed within a few times its limit (the gap lasts as long as the
  // reads in flight), and the readers went on reading.
  EXPECT_LT(most, 4 * settings.log_limit_bytes) << "the log grew beside the readers";
  EXPECT_GT(reads.load(), 4);
  // With the readers gone, the next restart cuts the file back.
  for (int i = 0; i < 1200; ++i) pool->acquire_writer()->exec("INSERT INTO t VALUES (zeroblob(3000))");
  EXPECT_LT(log_bytes(), settings.log_limit_bytes) << "the log's file kept its length";
}

}  // namespace
}  // namespace morvinta::storage_test
