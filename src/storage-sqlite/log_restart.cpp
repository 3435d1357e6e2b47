#include "storage-sqlite/pool.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <thread>

#include <sqlite3.h>

#include "storage-sqlite/pool_internal.hpp"

namespace morvinta::storage {

using namespace pool_detail;

namespace {

// The bytes of the log's file beside `database`; 0 when there is none.
std::uintmax_t log_file_bytes(const std::string& database) {
  if (database.empty() || database == ":memory:" || database.rfind("file:", 0) == 0) return 0;
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(database + "-wal", ec);
  return ec ? 0 : bytes;
}

}  // namespace

int Pool::log_limit_pages(Connection& conn) {
  if (const int known = log_limit_pages_.load(std::memory_order_relaxed); known != 0) return known;
  int page_size = 4096;
  try {
    SQLite::Statement q(conn.db(), "PRAGMA page_size");
    if (q.executeStep()) page_size = std::max(512, q.getColumn(0).getInt());
  } catch (const std::exception&) {
  }
  const auto pages = std::clamp<std::uint64_t>(settings_.log_limit_bytes / static_cast<std::uint64_t>(page_size),
                                               kCheckpointPages, std::numeric_limits<int>::max());
  page_bytes_.store(page_size, std::memory_order_relaxed);
  log_limit_pages_.store(static_cast<int>(pages), std::memory_order_relaxed);
  return static_cast<int>(pages);
}

void Pool::checkpoint(Connection& conn, const char* schema, int pages) {
  log_pages_.store(pages, std::memory_order_relaxed);
  const bool first = next_checkpoint_pages_.load(std::memory_order_relaxed) == 0;
  // The file beside the log is as long as the log has been: one left long
  // (by readers that kept the log from starting again, or by an earlier
  // run) is cut back as the log starts again, the first commit included.
  const int limit_pages = log_limit_pages_.load(std::memory_order_relaxed);  // 0: not known yet
  const int cut_pages = limit_pages == 0 ? kCutPages : std::min(kCutPages, limit_pages);
  const bool long_file = (first || pages >= kCheckpointPages) &&
                         log_file_bytes(options_.path) > static_cast<std::uintmax_t>(cut_pages) *
                                                             static_cast<std::uintmax_t>(page_bytes_.load());
  if (pages < kCheckpointPages && !(first && long_file)) {
    next_checkpoint_pages_.store(kCheckpointPages, std::memory_order_relaxed);
    return;
  }
  if (!first && pages < next_checkpoint_pages_.load(std::memory_order_relaxed)) return;
  bool idle = false;
  if (!checkpointing_.compare_exchange_strong(idle, true)) return;  // another connection is at it
  sqlite3* db = conn.db_.getHandle();
  // Copying the log into the database keeps nobody out; starting the log
  // again needs every reader of it gone, and writers wait meanwhile. Without
  // the restart the log only grows while readers overlap, and every commit
  // pays for a longer file.
  const auto copy_start = std::chrono::steady_clock::now();
  sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  const auto copied = std::chrono::steady_clock::now();
  // Beside the wait for the readers, the restart waits for the write lock,
  // which a writer holds through its commit: on a slow disk longer than any
  // wait for the readers. The copy just made synced the same disk, so its
  // time is about what one commit takes there.
  const std::chrono::steady_clock::duration for_readers =
      std::min<std::chrono::milliseconds>(kRestartWait * std::max(1, pages / kCheckpointPages), kRestartWaitMost);
  std::chrono::steady_clock::duration wait_left = for_readers + (copied - copy_start);
  if (readers_gate_closed()) {
    // In a gap the wait paces the writers, so that the log grows slower
    // while the reads the gap waits for end; a long copy adds nothing to it.
    wait_left = for_readers;
  } else if (read_outlasts_failed_restart()) {
    // A read that kept the last restart from running and is still in
    // flight (a long report) will not end within the wait, which would only
    // keep the writers out: the restart is tried without waiting, so that
    // it runs only when no read holds the log.
    wait_left = std::chrono::steady_clock::duration::zero();
  }
  // A long file is cut back as the log starts again.
  const int rc = run_restart(conn, schema, long_file ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_RESTART, wait_left);
  // After a failure the next try comes a thousand pages on, and at the
  // limit when that comes first: a gap begins where the log passes it.
  const int next_try = pages + kCheckpointPages;
  next_checkpoint_pages_.store(
      rc == SQLITE_OK ? kCheckpointPages
                      : (limit_pages != 0 && pages < limit_pages ? std::min(next_try, limit_pages) : next_try),
      std::memory_order_relaxed);
  restart_done(rc == SQLITE_OK);
  // Readers in flight kept the log from starting again and it is past its
  // limit: the restart gets its gap.
  if (rc != SQLITE_OK && limit_pages != 0 && pages >= limit_pages) close_read_gate();
}

bool Pool::restart_log(Connection& conn, std::chrono::steady_clock::duration for_writer) noexcept {
  const auto give_up = std::chrono::steady_clock::now() + for_writer;
  for (bool idle = false; !checkpointing_.compare_exchange_strong(idle, true); idle = false) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sqlite3* db = conn.db_.getHandle();
  // The log the reads kept is copied first, which keeps nobody out: the
  // restart, which keeps the writers out, copies only what came since. One
  // copy only: another, of what the writers added meanwhile, would only
  // draw the restart out by the writes it waits for (on a slow disk each
  // copy takes as long as a sync, and the writers go on through it).
  // The log starts again from the beginning of its file, which keeps its
  // length: cutting a long file back keeps the writers out for as long as
  // the file system takes to free it, and the next commits sync slower as
  // they make it grow again. The first restart that finds no read in flight
  // cuts it (checkpoint).
  sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  const bool restarted = run_restart(conn, nullptr, SQLITE_CHECKPOINT_RESTART, for_writer) == SQLITE_OK;
  restart_done(restarted);
  return restarted;
}

int Pool::run_restart(Connection& conn, const char* schema, int mode, std::chrono::steady_clock::duration wait_left) {
  sqlite3* db = conn.db_.getHandle();
  sqlite3_busy_handler(db, &ConnectionHooks::restart_busy, &wait_left);
  // The writers that found the lock taken wait for the restart instead of
  // racing it for the lock each time a commit lets it go.
  restarting_.store(true);
  const int rc = sqlite3_wal_checkpoint_v2(db, schema, mode, nullptr, nullptr);
  restarting_.store(false);
  sqlite3_busy_handler(db, &ConnectionHooks::busy, &conn);
  restart_failed_at_.store(rc == SQLITE_OK ? 0 : std::chrono::steady_clock::now().time_since_epoch().count());
  return rc;
}

void Pool::restart_done(bool restarted) {
  if (restarted) log_started_again();
  checkpointing_.store(false);
  {
    std::lock_guard lock(writer_mutex_);
    ++writer_generation_;  // writers refused meanwhile try again now
  }
  writer_cv_.notify_all();
}
}  // namespace morvinta::storage
