#include "storage-sqlite/pool.hpp"

#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/log.hpp"
#include "storage-sqlite/decimal_sum.hpp"
#include "storage-sqlite/pool_internal.hpp"
#include "storage-sqlite/request_audit.hpp"

namespace morvinta::storage {

namespace pool_detail {

thread_local RequestLease* t_request = nullptr;
thread_local bool t_request_reads = false;
thread_local std::vector<Connection*> t_held;
thread_local std::optional<std::chrono::steady_clock::time_point> t_turn_deadline;
const char kWriterLease = 0;
const char kGroupLease = 0;

void note_held(Connection* conn) { t_held.push_back(conn); }

void note_released(Connection* conn) noexcept {
  const auto it = std::find(t_held.rbegin(), t_held.rend(), conn);
  if (it != t_held.rend()) t_held.erase(std::next(it).base());
}

// This thread's stack, one frame a line, for the log of a breach.
std::string stack_text() {
  void* frames[48];
  const int n = ::backtrace(frames, 48);
  std::unique_ptr<char*, decltype(&std::free)> names(::backtrace_symbols(frames, n), &std::free);
  std::string out;
  for (int i = 1; i < n; ++i) {
    out += "\n  ";
    out += names ? names.get()[i] : "?";
  }
  return out;
}

// Rows each index is sampled by when the statistics are taken again: a few
// milliseconds on any size of books, and close enough for the planner.
constexpr int kStatisticsSample = 1000;

void refresh_statistics(SQLite::Database& db) noexcept {
  try {
    db.exec(fmt::format("PRAGMA analysis_limit = {}", kStatisticsSample));
    db.exec("ANALYZE");
  } catch (const std::exception& e) {
    core::log::warnf("morvinta_storage_sqlite::pool", "Planner statistics not refreshed: {}", e.what());
  }
  sqlite3_exec(db.getHandle(), "PRAGMA analysis_limit = 0", nullptr, nullptr, nullptr);
}

bool fatal_code(int code) {
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_MISUSE:
      return true;
    default:
      return false;
  }
}

}  // namespace pool_detail

using namespace pool_detail;

namespace {

// Statement timing: every statement at DEBUG, slow ones at WARN.
int trace_statement(unsigned type, void*, void* p, void* x) {
  if (type != SQLITE_TRACE_PROFILE) return 0;
  auto* stmt = static_cast<sqlite3_stmt*>(p);
  const auto nanos = *static_cast<sqlite3_int64*>(x);
  const bool slow = nanos > 1'000'000'000LL;
  const auto level = slow ? core::log::Level::Warn : core::log::Level::Debug;
  if (!core::log::enabled(level, kSqlTarget)) return 0;
  const char* sql = sqlite3_sql(stmt);
  core::log::eventf(level, kSqlTarget, "{}{}; elapsed={:.3f}ms", slow ? "slow statement: " : "", sql ? sql : "",
                    static_cast<double>(nanos) / 1e6);
  return 0;
}

}  // namespace

int ConnectionHooks::restart_busy(void* left, int) {
  auto& wait_left = *static_cast<std::chrono::steady_clock::duration*>(left);
  if (wait_left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::microseconds(100));
  wait_left -= std::chrono::steady_clock::now() - start;
  return 1;
}

int ConnectionHooks::traced(unsigned type, void* p, void* statement, void* x) {
  if (type != SQLITE_TRACE_ROW) return trace_statement(type, p, statement, x);
  auto* conn = static_cast<Connection*>(p);
  if (t_request_reads && conn->pool_ != nullptr) conn->pool_->pause_points().pass(kRequestReadRow);
  return 0;
}

int ConnectionHooks::busy(void* p, int attempt) {
  auto* conn = static_cast<Connection*>(p);
  return conn->pool_ != nullptr && conn->pool_->wait_for_writer(*conn, attempt) ? 1 : 0;
}

void ConnectionHooks::settings_changed(Connection& conn) {
  if (conn.pool_ != nullptr) conn.pool_->settings_memo().invalidate();
}

int ConnectionHooks::committed(void* p, sqlite3* db, const char* name, int pages) {
  auto* conn = static_cast<Connection*>(p);
  request_audit_ended(conn, true);
  if (conn->wrote_settings_) {
    conn->wrote_settings_ = false;
    settings_changed(*conn);
  }
  if (conn->pool_ != nullptr) {
    conn->pool_->writer_done(*conn);
    if (conn->pool_->commits_.fetch_add(1, std::memory_order_relaxed) % kCommitsPerStatistics ==
        kCommitsPerStatistics - 1) {
      conn->pool_->refresh_statistics_soon();
    }
    conn->pool_->checkpoint(*conn, name, pages);
  } else if (pages >= kCheckpointPages) {
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  return SQLITE_OK;
}

void ConnectionHooks::rolled_back(void* p) {
  auto* conn = static_cast<Connection*>(p);
  request_audit_ended(conn, false);
  if (conn->wrote_settings_) {
    conn->wrote_settings_ = false;
    settings_changed(*conn);
  }
  if (conn->pool_ != nullptr) conn->pool_->writer_done(*conn);
}

void ConnectionHooks::row_changed(void* p, int, const char*, const char* table, sqlite3_int64) {
  auto* conn = static_cast<Connection*>(p);
  if (std::strcmp(table, "settings") == 0) {
    conn->wrote_settings_ = true;
    settings_changed(*conn);
  }
}

Connection::Connection(const ConnectOptions& options, const PoolSettings& settings, Pool* pool)
    : created(std::chrono::steady_clock::now()),
      last_used(created),
      // Without SQLite's own lock per call (each value read from a row took
      // it): a connection is used by one thread at a time, and passes to
      // another only through the pool's mutex (lent, given back, kept for a
      // request) or the writer's (a turn, a group's next member), which
      // order the uses. Nothing else calls into a connection it does not
      // hold: checkpoints, log restarts and busy waits run on the caller's
      // own connection.
      db_(options.path, options.flags | SQLITE_OPEN_NOMUTEX, 0, options.vfs),
      pool_(pool),
      statements_(db_, settings.statement_cache) {
  sqlite3* handle = db_.getHandle();
  if (pool_ != nullptr) {
    // Waits for the writer on the pool's signal instead of SQLite's sleeps,
    // which leave the database idle for up to 100 ms after a commit.
    sqlite3_busy_handler(handle, &ConnectionHooks::busy, this);
  } else {
    db_.setBusyTimeout(static_cast<int>(settings.busy_timeout.count()));
  }
  if ((options.flags & SQLite::OPEN_READWRITE) != 0) {
    db_.exec("PRAGMA journal_mode = WAL");
  }
  db_.exec("PRAGMA foreign_keys = ON");
  // Statement journals and temporary indexes stay in memory: a booking
  // touches many indexes and triggers, each of which would otherwise write a
  // temporary file.
  db_.exec("PRAGMA temp_store = MEMORY");
  register_decimal_sum(handle);
  const bool rows_traced = pool_ != nullptr && settings.rows_pass_pause_point;
  sqlite3_trace_v2(handle, SQLITE_TRACE_PROFILE | (rows_traced ? SQLITE_TRACE_ROW : 0), &ConnectionHooks::traced, this);
  sqlite3_wal_hook(handle, &ConnectionHooks::committed, this);
  sqlite3_rollback_hook(handle, &ConnectionHooks::rolled_back, this);
  sqlite3_update_hook(handle, &ConnectionHooks::row_changed, this);
}

Connection::~Connection() = default;

void Connection::reset_statements() noexcept { statements_.reset_idle(); }

bool Connection::finish_use() noexcept {
  const bool failed = fatal_code(sqlite3_errcode(db_.getHandle()));
  reset_statements();
  if (sqlite3_get_autocommit(db_.getHandle()) == 0) {
    // A transaction its owner left open: never hand it to the next caller.
    if (sqlite3_exec(db_.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  }
  return !failed && !broken_;
}

Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn)
    : pool_(std::move(pool)), conn_(conn.release()) {
  if (conn_ != nullptr) {
    conn_->leases_ = 1;
    note_held(conn_);
  }
}

Lease::Lease(std::shared_ptr<Pool> pool, Connection* conn, const void* request)
    : pool_(std::move(pool)), conn_(conn), request_(request) {
  if (conn_ != nullptr && conn_->leases_ == 1) note_held(conn_);  // not a nested lease on it
}

Lease::Lease(Lease&& other) noexcept
    : pool_(std::move(other.pool_)), conn_(std::exchange(other.conn_, nullptr)), request_(other.request_) {}

Lease::~Lease() {
  if (conn_ == nullptr || --conn_->leases_ > 0) return;
  note_released(conn_);
  if (request_ == &kGroupLease) {  // the transaction stays open; the pool ends the turn
    conn_->reset_statements();
    if (conn_->waits_to_write_) pool_->stop_waiting(*conn_);
    return;
  }
  const bool usable = conn_->finish_use();
  if (!pool_) {
    delete conn_;
    return;
  }
  if (!usable) conn_->broken_ = true;
  if (conn_->waits_to_write_) pool_->stop_waiting(*conn_);
  if (usable && pool_->statistics_due_.load(std::memory_order_relaxed) &&
      pool_->statistics_due_.exchange(false, std::memory_order_relaxed)) {
    refresh_statistics(conn_->db());
  }
  if (request_ == &kWriterLease) {
    pool_->release_writer(conn_);
  } else {
    pool_->read_ends(conn_);
    pool_->give_back(conn_, request_);
  }
}
}  // namespace morvinta::storage
