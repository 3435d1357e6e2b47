#pragma once
// A pool whose log is past its limit beside a read held open by a request,
// so that the readers' gate is closed on it, on a disk whose database syncs
// take `sync` each: the restart at the gap's end, which copies the log into
// the database, takes far longer than a read may wait (`cap`). Shared by
// the storage tests and the benchmark of reads during a slow restart.
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>

#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/slow_sync_vfs.hpp"

namespace morvinta::storage_test {

class SlowGap {
 public:
  using Clock = std::chrono::steady_clock;

  SlowGap(const std::filesystem::path& file, std::chrono::milliseconds sync, std::chrono::milliseconds cap) {
    storage::PoolSettings settings;
    settings.log_limit_bytes = 4 * 1024 * 1024;
    settings.log_gate_longest = cap;
    pool_ = storage::Pool::connect("sqlite:" + file.string() + "?vfs=" + slow_sync_vfs(sync), settings);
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
        read_ended_ = Clock::now();
      }
      // Its reads over, the request would send its answer now.
      went_on_ = Clock::now();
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
  SlowGap(const SlowGap&) = delete;
  SlowGap& operator=(const SlowGap&) = delete;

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
  // From the held read's end to its request going on past its reads.
  Clock::duration wait_after_read() const { return went_on_ - read_ended_; }

 private:
  std::shared_ptr<storage::Pool> pool_;
  std::promise<void> begun_;
  std::promise<void> release_;
  bool ended_ = false;
  bool answered_with_gap_closed_ = false;
  Clock::time_point read_ended_, went_on_;
  std::jthread held_;
};

}  // namespace morvinta::storage_test
