// The log is started again while readers and writers overlap on a disk whose
// syncs are slow: the restart's own copying and syncing leave the readers
// their time, so that it does not give up on the first reader it meets.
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

}  // namespace
}  // namespace morvinta::storage_test
