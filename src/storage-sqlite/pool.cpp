#include "storage-sqlite/pool.hpp"

#include <execinfo.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/log.hpp"
#include "core/text.hpp"
#include "storage-sqlite/request_audit.hpp"
#include "storage-sqlite/decimal_sum.hpp"

namespace morvinta::storage {

namespace {

constexpr std::string_view kSqlTarget = "morvinta_storage_sqlite::query";
constexpr std::string_view kPoolTarget = "morvinta_storage_sqlite::pool";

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

// The request scope of this thread, if any, and whether it only reads.
thread_local RequestLease* t_request = nullptr;
thread_local bool t_request_reads = false;

// The connections this thread holds a lease on, for the lease order.
thread_local std::vector<Connection*> t_held;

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

// While this thread holds the turn at the writing connection: the end of
// the busy timeout that began when it asked for the turn. The wait in line
// and the wait for the write lock at the turn's first transaction share it,
// so a writer waits at most the busy timeout in all.
thread_local std::optional<std::chrono::steady_clock::time_point> t_turn_deadline;

// Mark a lease on the pool's writing connection: for one write
// transaction, and for one writer's part of a grouped one.
const char kWriterLease = 0;
const char kGroupLease = 0;

// A group of writers sharing one transaction commits after this many, or
// once it has been open this long, even while others wait.
constexpr std::size_t kGroupMost = 64;
constexpr auto kGroupLongest = std::chrono::milliseconds(20);

// How long a request's connection, given back between its look-ups, stays
// its own while another caller waits: long enough for the next look-up of
// a request at work, short enough that a request busy elsewhere (an outside
// service, a long computation) does not keep a connection from others.
constexpr auto kKeepForRequest = std::chrono::milliseconds(2);

// SQLite's own default: a checkpoint once the log holds this many pages
// (installing a log hook replaces SQLite's automatic checkpoint).
constexpr int kCheckpointPages = 1000;
// How long a checkpoint may keep other writers out while it waits for the
// readers of the log to finish, so that the log starts again from its
// beginning: this much per kCheckpointPages in the log, as a longer log
// costs every commit more, up to kRestartWaitMost. A reader that takes
// longer (a large report) is not waited for: the log is tried again once it
// has grown by another kCheckpointPages.
constexpr auto kRestartWait = std::chrono::milliseconds(5);
constexpr auto kRestartWaitMost = std::chrono::milliseconds(50);
// A log file past this many pages (left long by readers that kept the log
// from starting again), or past the log's limit when that is less, is cut
// back at its next restart.
constexpr int kCutPages = 2 * kCheckpointPages;
// How long the restart at the gate waits for a writer's commit to end, and
// for the reads that passed the gate (those of writing requests, short) to
// end.
constexpr auto kGateWriterWait = std::chrono::milliseconds(200);

// Commits after which the planner's statistics are taken again.
constexpr std::uint64_t kCommitsPerStatistics = 2000;
// Rows each index is sampled by when the statistics are taken again: a few
// milliseconds on any size of books, and close enough for the planner.
constexpr int kStatisticsSample = 1000;

// A sampled ANALYZE of every table on `db`, outside any transaction.
void refresh_statistics(SQLite::Database& db) noexcept {
  try {
    db.exec(fmt::format("PRAGMA analysis_limit = {}", kStatisticsSample));
    db.exec("ANALYZE");
  } catch (const std::exception& e) {
    core::log::warnf("morvinta_storage_sqlite::pool", "Planner statistics not refreshed: {}", e.what());
  }
  sqlite3_exec(db.getHandle(), "PRAGMA analysis_limit = 0", nullptr, nullptr, nullptr);
}

// Failures after which a connection is not trusted again.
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

// What a caller gets whose work nobody waits for any more.
constexpr const char* kAbandoned = "the request's client has gone";

}  // namespace

std::string database_file_path(std::string_view url) {
  constexpr std::string_view prefix = "sqlite:";
  if (url.substr(0, prefix.size()) == prefix) return std::string(url.substr(prefix.size()));
  return std::string(url);
}

ConnectOptions parse_database_url(std::string_view url) {
  std::string_view rest = url;
  if (rest.substr(0, 9) == "sqlite://") {
    rest.remove_prefix(9);
  } else if (rest.substr(0, 7) == "sqlite:") {
    rest.remove_prefix(7);
  } else {
    throw PoolError("invalid database URL: expected the scheme \"sqlite:\"");
  }
  ConnectOptions o;
  o.flags = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
  std::string_view query;
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  o.path = core::percent_decode(rest);
  bool memory = o.path == ":memory:";
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string key(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : core::percent_decode(pair.substr(eq + 1));
    if (key == "mode") {
      if (value == "ro") o.flags = SQLite::OPEN_READONLY;
      else if (value == "rw") o.flags = SQLite::OPEN_READWRITE;
      else if (value == "rwc") o.flags = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
      else if (value == "memory") memory = true;
      else throw PoolError("invalid database URL: unknown value of mode: " + value);
    } else if (key == "cache") {
      if (value == "shared") o.flags |= SQLite::OPEN_SHAREDCACHE;
      else if (value == "private") o.flags |= SQLite::OPEN_PRIVATECACHE;
      else throw PoolError("invalid database URL: unknown value of cache: " + value);
    } else if (key == "immutable") {
      if (value == "true" || value == "1") o.immutable = true;
      else if (value == "false" || value == "0") o.immutable = false;
      else throw PoolError("invalid database URL: unknown value of immutable: " + value);
    } else if (key == "vfs") {
      o.vfs = value;
    } else {
      throw PoolError("invalid database URL: unknown query parameter `" + key + "`");
    }
  }
  if (memory) {
    o.flags |= SQLite::OPEN_MEMORY;
    if (o.path.empty()) o.path = ":memory:";
  }
  if (o.immutable) {
    o.path = "file:" + o.path + "?immutable=1";
    o.flags |= SQLite::OPEN_URI;
  }
  return o;
}

// The hooks SQLite calls on each connection.
struct ConnectionHooks {
  // Busy handler of a log restart: polls until it has waited `left` in
  // all. Only its waits count: the restart's own copying and syncing
  // between them, which a slow disk makes long, leave the readers their time.
  static int restart_busy(void* left, int) {
    auto& wait_left = *static_cast<std::chrono::steady_clock::duration*>(left);
    if (wait_left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    wait_left -= std::chrono::steady_clock::now() - start;
    return 1;
  }
  // Statement timing, and each row read: a request that only reads passes
  // the tests' point there.
  static int traced(unsigned type, void* p, void* statement, void* x) {
    if (type != SQLITE_TRACE_ROW) return trace_statement(type, p, statement, x);
    auto* conn = static_cast<Connection*>(p);
    if (t_request_reads && conn->pool_ != nullptr) conn->pool_->pause_points().pass(kRequestReadRow);
    return 0;
  }
  static int busy(void* p, int attempt) {
    auto* conn = static_cast<Connection*>(p);
    return conn->pool_ != nullptr && conn->pool_->wait_for_writer(*conn, attempt) ? 1 : 0;
  }
  static void settings_changed(Connection& conn) {
    if (conn.pool_ != nullptr) conn.pool_->settings_memo().invalidate();
  }
  // After a commit, with the write lock released.
  static int committed(void* p, sqlite3* db, const char* name, int pages) {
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
  static void rolled_back(void* p) {
    auto* conn = static_cast<Connection*>(p);
    request_audit_ended(conn, false);
    if (conn->wrote_settings_) {
      conn->wrote_settings_ = false;
      settings_changed(*conn);
    }
    if (conn->pool_ != nullptr) conn->pool_->writer_done(*conn);
  }
  static void row_changed(void* p, int, const char*, const char* table, sqlite3_int64) {
    auto* conn = static_cast<Connection*>(p);
    if (std::strcmp(table, "settings") == 0) {
      conn->wrote_settings_ = true;
      settings_changed(*conn);
    }
  }
};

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

std::optional<std::optional<std::string>> SettingsMemo::find(std::string_view company_id,
                                                             std::string_view key) const {
  std::string name;
  name.reserve(company_id.size() + key.size() + 1);
  name.append(company_id).push_back('\0');
  name.append(key);
  std::lock_guard lock(mutex_);
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void SettingsMemo::remember(std::uint64_t generation, std::string_view company_id, std::string_view key,
                            std::optional<std::string> value) {
  std::string name(company_id);
  name.push_back('\0');
  name.append(key);
  std::lock_guard lock(mutex_);
  if (generation_.load(std::memory_order_relaxed) != generation) return;
  if (values_.size() >= 4096) values_.clear();
  values_.insert_or_assign(std::move(name), std::move(value));
}

void SettingsMemo::invalidate() {
  std::lock_guard lock(mutex_);
  generation_.fetch_add(1, std::memory_order_acq_rel);
  values_.clear();
}

// A caller waiting for a connection: woken only when one is handed to it,
// when it may open one, or (first in line) when a request's kept connection
// may be taken.
struct Pool::Waiter {
  std::condition_variable cv;
  std::unique_ptr<Connection> conn;
  bool may_open = false;
  core::PersonKey person = 0;
};

Pool::Waiter* Pool::next_waiter() noexcept {
  Waiter* next = nullptr;
  std::size_t fewest = 0;
  for (Waiter* w : waiting_) {
    const std::size_t held = held_by(w->person);
    if (next == nullptr || held < fewest) {
      next = w;
      fewest = held;
      if (held == 0) break;
    }
  }
  return next;
}

void Pool::notify_next() noexcept {
  if (Waiter* next = next_waiter()) next->cv.notify_one();
}

void Pool::lend(Connection& conn, core::PersonKey person) noexcept {
  unlend(conn);
  conn.lent_to_ = person;
  conn.lent_ = true;
  count(person);
}

void Pool::count(core::PersonKey person) noexcept {
  ++held_[person];
  ++lent_;
}

std::size_t Pool::held_by(core::PersonKey person) const noexcept {
  const auto it = held_.find(person);
  return it == held_.end() ? 0 : it->second;
}

bool Pool::room_for(core::PersonKey person) const noexcept {
  return lent_ < settings_.max_connections + (held_by(person) == 0 ? 1 : 0);
}

std::size_t Pool::open_limit(core::PersonKey person) const noexcept {
  return settings_.max_connections + (held_by(person) == 0 ? 1 : 0);
}

void Pool::unlend(Connection& conn) noexcept {
  if (!conn.lent_) return;
  conn.lent_ = false;
  uncount(conn.lent_to_);
}

void Pool::uncount(core::PersonKey person) noexcept {
  const auto it = held_.find(person);
  if (it == held_.end()) return;
  --lent_;
  if (--it->second == 0) held_.erase(it);
}

void Pool::let_next_open() noexcept {
  Waiter* next = next_waiter();
  if (next == nullptr || !room_for(next->person)) return;
  // An idle connection nobody could take before (the one kept for those who
  // hold none, say) goes to the waiter instead of a new one.
  const auto idle = std::find_if(idle_.begin(), idle_.end(), [](const auto& c) { return c->parked_for_ == nullptr; });
  if (idle != idle_.end()) {
    auto conn = std::move(*idle);
    idle_.erase(idle);
    give_to(next, std::move(conn));
    return;
  }
  if (open_ >= open_limit(next->person)) return;
  waiting_.erase(std::find(waiting_.begin(), waiting_.end(), next));
  next->may_open = true;
  ++open_;
  count(next->person);
  next->cv.notify_one();
  notify_next();
}

Pool::Pool(std::string url, ConnectOptions options, PoolSettings settings)
    : url_(std::move(url)), options_(std::move(options)), settings_(settings) {}

Pool::~Pool() {
  writer_conn_.reset();
  idle_.clear();  // before the writer signal their hooks use
}

std::shared_ptr<Pool> Pool::connect(std::string_view url, PoolSettings settings) {
  auto pool = std::make_shared<Pool>(std::string(url), parse_database_url(url), settings);
  {
    auto lease = pool->acquire();
    pool->log_limit_pages(lease.connection());
  }
  return pool;
}

std::size_t Pool::open_connections() {
  std::lock_guard lock(mutex_);
  return open_;
}

std::size_t Pool::waiting_callers() {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

Lease Pool::acquire() {
  RequestLease* request = t_request;
  if (request == nullptr || &request->pool_ != this) {
    check_no_lease_held("a connection");
    wait_at_read_gate(false);
    auto conn = take();
    read_begins(conn.get());
    return Lease(shared_from_this(), std::move(conn));
  }
  // conn_ is set only while a lease of this request is alive: the
  // connection is this thread's alone.
  if (Connection* in_use = request->conn_) {
    if (sqlite3_get_autocommit(in_use->db().getHandle()) == 0) {
      // Inside the request's open transaction a look-up that asks the pool
      // reads what is committed, on a connection of its own; a look-up
      // meant to see the transaction takes the caller's Lease&. Waiting for
      // that connection breaks the lease order.
      check_no_lease_held("a second connection inside its open transaction");
      auto second = take();
      read_begins(second.get());
      return Lease(shared_from_this(), std::move(second));
    }
    ++in_use->leases_;
    return Lease(shared_from_this(), in_use, request);
  }
  check_no_lease_held("a connection");
  wait_at_read_gate(request->work_ == RequestWork::Changes);
  Connection* conn = reclaim(request, nullptr);
  if (conn == nullptr) {
    conn = take().release();
    conn->parked_for_ = request;  // lent, so no other thread looks at it
  }
  read_begins(conn);
  conn->leases_ = 1;
  request->conn_ = conn;
  return Lease(shared_from_this(), conn, request);
}

std::unique_ptr<Connection> Pool::take() {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + settings_.acquire_timeout;
  const core::PersonKey person = core::current_person();
  std::unique_lock lock(mutex_);
  std::vector<std::unique_ptr<Connection>> expired;  // closed outside the lock
  const auto warn_if_slow = [&] {
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited > settings_.slow_acquire) {
      core::log::warnf("morvinta_storage_sqlite::pool", "slow acquire: {}ms",
                       std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
    }
  };
  // An idle connection: one nobody keeps first, else one a request has kept
  // for longer than its grace. Too old ones are closed on the way.
  const auto pop_idle = [&](bool first_in_line) -> std::unique_ptr<Connection> {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = idle_.begin(); it != idle_.end();) {
      auto& c = *it;
      if (c->parked_for_ == nullptr &&
          (now - c->last_used >= settings_.idle_timeout || now - c->created >= settings_.max_lifetime)) {
        expired.push_back(std::move(c));
        it = idle_.erase(it);
        --open_;
        continue;
      }
      ++it;
    }
    // A kept connection changes hands without one more being lent.
    auto pick = idle_.end();
    if (room_for(person)) {
      pick = std::find_if(idle_.begin(), idle_.end(), [](const auto& c) { return c->parked_for_ == nullptr; });
    }
    if (pick == idle_.end() && first_in_line) {
      pick = std::find_if(idle_.begin(), idle_.end(), [&](const auto& c) {
        return c->parked_for_ != nullptr && now - c->parked_at_ >= kKeepForRequest;
      });
    }
    if (pick == idle_.end()) return nullptr;
    auto conn = std::move(*pick);
    idle_.erase(pick);
    conn->parked_for_ = nullptr;
    lend(*conn, person);
    return conn;
  };
  // Opens a connection in room already counted for `person`.
  const auto open_new = [&]() -> std::unique_ptr<Connection> {
    lock.unlock();
    expired.clear();
    try {
      auto conn = std::make_unique<Connection>(options_, settings_, this);
      conn->lent_to_ = person;
      conn->lent_ = true;
      warn_if_slow();
      return conn;
    } catch (...) {
      lock.lock();
      --open_;
      uncount(person);
      let_next_open();
      throw;
    }
  };

  if (waiting_.empty()) {
    if (auto conn = pop_idle(true)) {
      lock.unlock();
      return conn;
    }
    if (open_ < open_limit(person) && room_for(person)) {
      ++open_;
      count(person);
      return open_new();
    }
  }
  // Nobody waits for a connection whose work was given up.
  if (core::work_abandoned()) throw PoolError(kAbandoned);
  Waiter me;
  me.person = person;
  waiting_.push_back(&me);
  const auto leave_line = [&] {
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &me));
    notify_next();
  };
  for (;;) {
    if (me.conn) {
      if (core::work_abandoned()) {
        hand_over(std::move(me.conn), lock);
        throw PoolError(kAbandoned);
      }
      lock.unlock();
      warn_if_slow();
      return std::move(me.conn);
    }
    if (me.may_open) {
      if (core::work_abandoned()) {
        --open_;
        uncount(person);
        let_next_open();
        throw PoolError(kAbandoned);
      }
      return open_new();
    }
    const bool first = next_waiter() == &me;
    if (first) {
      if (auto conn = pop_idle(true)) {
        leave_line();
        lock.unlock();
        warn_if_slow();
        return conn;
      }
      if (open_ < open_limit(person) && room_for(person)) {  // room left by a closed connection
        ++open_;
        count(person);
        leave_line();
        return open_new();
      }
    }
    auto wake = deadline;
    if (first) {
      for (const auto& c : idle_) {
        if (c->parked_for_ != nullptr) wake = std::min(wake, c->parked_at_ + kKeepForRequest);
      }
    }
    if (!expired.empty()) {
      lock.unlock();
      expired.clear();
      lock.lock();
      continue;
    }
    me.cv.wait_until(lock, wake);
    if (!me.conn && !me.may_open && std::chrono::steady_clock::now() >= deadline) {
      leave_line();
      throw PoolError("pool timed out while waiting for an open connection");
    }
  }
}

void Pool::hand_over(std::unique_ptr<Connection> conn, std::unique_lock<std::mutex>&) noexcept {
  conn->parked_for_ = nullptr;
  unlend(*conn);
  Waiter* next = next_waiter();
  if (next == nullptr || !room_for(next->person)) {
    idle_.push_back(std::move(conn));
    return;
  }
  give_to(next, std::move(conn));
}

void Pool::give_to(Waiter* next, std::unique_ptr<Connection> conn) noexcept {
  waiting_.erase(std::find(waiting_.begin(), waiting_.end(), next));
  lend(*conn, next->person);
  next->conn = std::move(conn);
  next->cv.notify_one();
  notify_next();  // the new next watches kept connections
}

void Pool::drop(std::unique_ptr<Connection> conn, std::unique_lock<std::mutex>& lock) noexcept {
  unlend(*conn);
  --open_;
  let_next_open();
  lock.unlock();
  conn.reset();
  lock.lock();
}

void Pool::give_back(Connection* raw, const void*) noexcept {
  std::unique_ptr<Connection> conn(raw);
  const auto now = std::chrono::steady_clock::now();
  // The request that keeps the connection, while its scope lives.
  auto* request = static_cast<RequestLease*>(const_cast<void*>(conn->parked_for_));
  if (request != nullptr) request->conn_ = nullptr;
  std::unique_lock lock(mutex_);
  conn->last_used = now;
  if (conn->broken_ || now - conn->created >= settings_.max_lifetime) {
    drop(std::move(conn), lock);
    return;
  }
  if (request != nullptr) {
    // Kept for the request's next look-up; the first waiter may take it
    // once the grace has passed.
    conn->parked_at_ = now;
    idle_.push_back(std::move(conn));
    notify_next();
    return;
  }
  hand_over(std::move(conn), lock);
}

// The connection `request` keeps, unless the pool has given it to another.
Connection* Pool::reclaim(const void* request, Connection*) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(idle_.begin(), idle_.end(), [&](const auto& c) { return c->parked_for_ == request; });
  if (it == idle_.end()) return nullptr;
  Connection* kept = it->release();
  idle_.erase(it);
  lend(*kept, core::current_person());  // the request may have learnt its person meanwhile
  return kept;
}

void Pool::unpark(const void* request, Connection*) noexcept {
  std::unique_lock lock(mutex_);
  const auto it = std::find_if(idle_.begin(), idle_.end(), [&](const auto& c) { return c->parked_for_ == request; });
  if (it == idle_.end()) return;
  auto owned = std::move(*it);
  idle_.erase(it);
  hand_over(std::move(owned), lock);
}

bool Pool::wait_for_writer(Connection& conn, int attempt) {
  const auto now = std::chrono::steady_clock::now();
  std::unique_lock lock(writer_mutex_);
  if (attempt == 0) {
    conn.busy_since_ = now;
    conn.writer_seen_ = writer_generation_;
    if (!conn.waits_to_write_) {
      conn.waits_to_write_ = true;
      ++waiting_writers_;
    }
  }
  auto give_up = conn.busy_since_ + settings_.busy_timeout;
  // The holder of the writing connection waited in line already: its wait
  // for the lock ends where its wait for the turn would have.
  if (t_turn_deadline && &conn == writer_conn_.get()) give_up = std::min(give_up, *t_turn_deadline);
  const auto stop_waiting = [&] {
    if (conn.waits_to_write_) {
      conn.waits_to_write_ = false;
      --waiting_writers_;
      writer_cv_.notify_all();
    }
    return false;
  };
  if (now >= give_up) return stop_waiting();
  // A commit between the refused attempt and this wait goes unseen: the
  // short bound retries soon anyway.
  // While the log is restarted, the wait lasts until the restart ends.
  writer_cv_.wait_until(lock, restarting_ ? give_up : std::min(give_up, now + std::chrono::milliseconds(2)),
                        [&] { return writer_generation_ != conn.writer_seen_ && !restarting_; });
  conn.writer_seen_ = writer_generation_;
  // The deadline holds however late this thread woke.
  if (std::chrono::steady_clock::now() >= give_up) return stop_waiting();
  return true;
}

void Pool::writer_done(Connection& conn) {
  // The turn's next transaction waits afresh (only the holder of the turn
  // has a deadline, and only it changes the writing connection).
  if (t_turn_deadline && &conn == writer_conn_.get()) t_turn_deadline.reset();
  {
    std::lock_guard lock(writer_mutex_);
    ++writer_generation_;
    if (conn.waits_to_write_) {
      conn.waits_to_write_ = false;
      --waiting_writers_;
    }
  }
  writer_cv_.notify_all();
}

struct Pool::WriterTurn {
  std::condition_variable cv;
  bool granted = false;
  bool grouped = false;
  core::PersonKey person = 0;
};

// Guarded by writer_mutex_, but for `members` and `started`, which only
// the holder of the turn touches.
struct Pool::WriteGroup {
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;  // why the transaction failed, for every member
  std::size_t members = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

bool Pool::held_by_this_thread() const {
  return std::any_of(t_held.begin(), t_held.end(),
                     [this](const Connection* held) { return held->pool_ == this && held->leases_ > 0; });
}

void Pool::check_no_lease_held(const char* asked) {
  for (const Connection* held : t_held) {
    if (held->pool_ == this && held->leases_ > 0) return lease_order_fault(asked);
  }
}

void Pool::check_no_write_held() {
  for (Connection* held : t_held) {
    if (held->pool_ != this || held->leases_ == 0) continue;
    if (held->is_writer_ || sqlite3_txn_state(held->db_.getHandle(), nullptr) == SQLITE_TXN_WRITE) {
      return lease_order_fault("the writing connection while it holds a write transaction");
    }
  }
}

void Pool::lease_order_fault(const char* asked) {
  lease_faults_.fetch_add(1, std::memory_order_relaxed);
  const std::string text = fmt::format("lease order broken: a thread holding {} connection(s) of the pool asked for {}",
                                       t_held.size(), asked) +
                           stack_text();
  core::log::error("morvinta_storage_sqlite::pool", text);
  std::lock_guard lock(fault_mutex_);
  last_fault_ = text;
}

std::string Pool::last_lease_order_fault() {
  std::lock_guard lock(fault_mutex_);
  return last_fault_;
}

void Pool::take_writer_turn(bool grouped) {
  check_no_write_held();
  const auto deadline = std::chrono::steady_clock::now() + settings_.busy_timeout;
  // Past its ceiling in a gap, the log waits for the gap's restart before
  // it grows further, however slow the reads or the restart's copying.
  wait_at_log_ceiling(deadline);
  const core::PersonKey person = core::current_person();
  std::unique_lock lock(writer_mutex_);
  if (!writer_taken_ && writer_line_.empty()) {
    writer_taken_ = true;
    note_writer_turn(person);
  } else {
    WriterTurn me;
    me.grouped = grouped;
    me.person = person;
    writer_line_.push_back(&me);
    ++waiting_writers_;
    const bool granted = me.cv.wait_until(lock, deadline, [&] { return me.granted; });
    --waiting_writers_;
    writer_cv_.notify_all();  // a long write may be waiting for the count to fall
    if (!granted) {
      writer_line_.erase(std::find(writer_line_.begin(), writer_line_.end(), &me));
      throw SQLite::Exception("database is locked", SQLITE_BUSY);
    }
  }
  lock.unlock();
  if (!writer_conn_) {
    try {
      writer_conn_ = std::make_unique<Connection>(options_, settings_, this);
      writer_conn_->is_writer_ = true;
    } catch (...) {
      lock.lock();
      pass_writer_turn();
      throw;
    }
  }
  t_turn_deadline = deadline;
}

Pool::WriterTurn* Pool::next_writer() noexcept {
  WriterTurn* next = nullptr;
  std::uint64_t longest_ago = 0;
  for (WriterTurn* turn : writer_line_) {
    const auto it = writer_served_.find(turn->person);
    const std::uint64_t last = it == writer_served_.end() ? 0 : it->second;
    if (next == nullptr || last < longest_ago) {
      next = turn;
      longest_ago = last;
      if (last == 0) break;
    }
  }
  return next;
}

void Pool::note_writer_turn(core::PersonKey person) noexcept {
  // Only the order matters: forgetting everyone now and then costs nothing.
  if (writer_served_.size() >= 4096) writer_served_.clear();
  writer_served_[person] = ++writer_turns_;
}

void Pool::pass_writer_turn() noexcept {
  WriterTurn* next = next_writer();
  if (next == nullptr) {
    writer_taken_ = false;
    return;
  }
  writer_line_.erase(std::find(writer_line_.begin(), writer_line_.end(), next));
  note_writer_turn(next->person);
  next->granted = true;
  next->cv.notify_one();  // under the mutex: the waiter cannot be gone before it
}

Lease Pool::acquire_writer() {
  take_writer_turn(false);
  writer_conn_->leases_ = 1;
  return Lease(shared_from_this(), writer_conn_.get(), &kWriterLease);
}

void Pool::recycle_writer(Connection* conn) noexcept {
  if (conn->broken_ || fatal_code(sqlite3_errcode(conn->db_.getHandle())) ||
      std::chrono::steady_clock::now() - conn->created >= settings_.max_lifetime) {
    writer_conn_.reset();  // opened again for the next turn
  } else {
    conn->last_used = std::chrono::steady_clock::now();
  }
}

void Pool::release_writer(Connection* conn) noexcept {
  t_turn_deadline.reset();
  if (conn != nullptr) recycle_writer(conn);
  std::lock_guard lock(writer_mutex_);
  pass_writer_turn();
}

void Pool::write_grouped(const std::function<void(Lease&)>& work) {
  take_writer_turn(true);
  Connection& conn = *writer_conn_;
  sqlite3* db = conn.db_.getHandle();
  std::shared_ptr<WriteGroup> group = writer_group_;  // only the holder of the turn changes it
  if (!group) {
    try {
      conn.db_.exec("BEGIN IMMEDIATE");
    } catch (...) {
      std::lock_guard lock(writer_mutex_);
      pass_writer_turn();
      throw;
    }
    group = std::make_shared<WriteGroup>();
    writer_group_ = group;
  }
  std::exception_ptr own_error;
  try {
    conn.db_.exec("SAVEPOINT grouped_write");
    {
      conn.leases_ = 1;
      Lease lease(shared_from_this(), &conn, &kGroupLease);
      work(lease);
      // The request's audit row stands or falls with this writer's part.
      append_request_audit(lease);
    }
    conn.db_.exec("RELEASE grouped_write");
    ++group->members;
  } catch (...) {
    own_error = std::current_exception();
    request_audit_ended(&conn, false);
    conn.reset_statements();
    // Only this writer's part is undone, unless SQLite ended the whole
    // transaction (a full disk, an I/O error) or the savepoint cannot be
    // found again: then the group failed.
    if (sqlite3_get_autocommit(db) == 0 &&
        sqlite3_exec(db, "ROLLBACK TO grouped_write; RELEASE grouped_write", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (sqlite3_get_autocommit(db) != 0) group->error = own_error;
  }
  std::unique_lock lock(writer_mutex_);
  const bool open = !group->error;
  const WriterTurn* next = next_writer();
  if (open && next != nullptr && next->grouped && group->members < kGroupMost &&
      std::chrono::steady_clock::now() - group->started < kGroupLongest) {
    pass_writer_turn();  // the next one goes on in the same transaction
    if (own_error) std::rethrow_exception(own_error);
    t_turn_deadline.reset();
    group->cv.wait(lock, [&] { return group->done; });
    request_audit_ended(&conn, !group->error);
    if (group->error) std::rethrow_exception(group->error);
    return;
  }
  lock.unlock();
  if (open) {
    try {
      conn.db_.exec("COMMIT");
    } catch (...) {
      group->error = std::current_exception();
      if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  request_audit_ended(&conn, !group->error);
  t_turn_deadline.reset();
  recycle_writer(&conn);
  lock.lock();
  group->done = true;
  writer_group_.reset();
  group->cv.notify_all();
  pass_writer_turn();
  lock.unlock();
  if (own_error) std::rethrow_exception(own_error);
  if (group->error) std::rethrow_exception(group->error);
}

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
  sqlite3_busy_handler(db, &ConnectionHooks::restart_busy, &wait_left);
  // The writers that found the lock taken wait for the restart instead of
  // racing it for the lock each time a commit lets it go.
  restarting_.store(true);
  // A long file is cut back as the log starts again.
  const int rc = sqlite3_wal_checkpoint_v2(db, schema, long_file ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_RESTART,
                                           nullptr, nullptr);
  restarting_.store(false);
  sqlite3_busy_handler(db, &ConnectionHooks::busy, &conn);
  restart_failed_at_.store(rc == SQLITE_OK ? 0 : std::chrono::steady_clock::now().time_since_epoch().count());
  // After a failure the next try comes a thousand pages on, and at the
  // limit when that comes first: a gap begins where the log passes it.
  const int next_try = pages + kCheckpointPages;
  next_checkpoint_pages_.store(
      rc == SQLITE_OK ? kCheckpointPages
                      : (limit_pages != 0 && pages < limit_pages ? std::min(next_try, limit_pages) : next_try),
      std::memory_order_relaxed);
  if (rc == SQLITE_OK) log_started_again();
  checkpointing_.store(false);
  {
    std::lock_guard lock(writer_mutex_);
    ++writer_generation_;  // writers refused meanwhile try again now
  }
  writer_cv_.notify_all();
  // Readers in flight kept the log from starting again and it is past its
  // limit: the restart gets its gap.
  if (rc != SQLITE_OK && limit_pages != 0 && pages >= limit_pages) close_read_gate();
}

void Pool::wait_at_read_gate(bool changes) {
  // A thread that holds a lease already would wait for itself.
  if (held_by_this_thread()) return;
  std::unique_lock lock(gate_mutex_);
  // However the gap goes (the restart at its end included), a read waits
  // at most log_gate_longest; one that gives up goes on beside it.
  const auto give_up = std::chrono::steady_clock::now() + settings_.log_gate_longest;
  // A writer's reads are short and the restart waits for them: its write
  // goes on beside the reads in flight.
  for (;;) {
    if (!gate_closed_ || (changes && !gate_strict_)) return;
    const auto now = std::chrono::steady_clock::now();
    if (!gate_cutting_ && now >= gate_opens_by_) {
      // The reads in flight outlasted the gap: the log waits for its next one.
      core::log::debugf(kPoolTarget, "The reads in flight outlasted the log's gap: new reads go on");
      gate_closed_ = false;
      gate_strict_ = false;
      for (Connection* c : reading_) c->reading_before_gate_ = false;
      before_gate_ = 0;
      gate_cv_.notify_all();
      return;
    }
    if (now >= give_up) {
      core::log::debugf(kPoolTarget, "A read waited its longest at the log's gap: it goes on");
      return;
    }
    // While the reads in flight have ended and the log is started again,
    // only the read's own longest wait counts.
    gate_cv_.wait_until(lock, gate_cutting_ ? give_up : std::min(gate_opens_by_, give_up));
  }
}

void Pool::wait_at_log_ceiling(std::chrono::steady_clock::time_point deadline) {
  const int limit = log_limit_pages_.load(std::memory_order_relaxed);
  const int ceiling = limit + limit / 2;
  if (limit == 0 || log_pages_.load(std::memory_order_relaxed) < ceiling) return;
  std::unique_lock lock(gate_mutex_);
  // A lease of a read the gap waits for would keep the gap from ending.
  const bool holds_awaited_read = std::any_of(t_held.begin(), t_held.end(), [this](const Connection* held) {
    return held->pool_ == this && held->leases_ > 0 && held->reading_before_gate_;
  });
  if (holds_awaited_read) return;
  const auto give_up = std::min(deadline, std::chrono::steady_clock::now() + settings_.log_gate_longest);
  gate_cv_.wait_until(lock, give_up, [&] {
    return !gate_closed_ || log_pages_.load(std::memory_order_relaxed) < ceiling;
  });
}

void Pool::log_started_again() {
  log_pages_.store(0, std::memory_order_relaxed);
  next_checkpoint_pages_.store(kCheckpointPages, std::memory_order_relaxed);
  // Taken, so that a writer between its look at the log and its wait does
  // not miss the news.
  {
    std::lock_guard lock(gate_mutex_);
  }
  gate_cv_.notify_all();
}

bool Pool::read_outlasts_failed_restart() {
  const std::chrono::steady_clock::time_point failed{
      std::chrono::steady_clock::duration(restart_failed_at_.load(std::memory_order_relaxed))};
  if (failed == std::chrono::steady_clock::time_point{}) return false;
  std::lock_guard lock(gate_mutex_);
  return std::any_of(reading_.begin(), reading_.end(), [&](const Connection* c) { return c->read_began_ < failed; });
}

bool Pool::readers_gate_closed(bool for_changes) {
  std::lock_guard lock(gate_mutex_);
  return gate_closed_ && (!for_changes || gate_strict_);
}

void Pool::read_begins(Connection* conn) {
  std::lock_guard lock(gate_mutex_);
  conn->reading_before_gate_ = false;
  conn->read_began_ = std::chrono::steady_clock::now();
  reading_.push_back(conn);
}

void Pool::read_ends(Connection* conn) noexcept {
  std::uint64_t closing = 0;
  bool strict = false;
  {
    std::lock_guard lock(gate_mutex_);
    const auto it = std::find(reading_.begin(), reading_.end(), conn);
    if (it != reading_.end()) reading_.erase(it);
    if (!conn->reading_before_gate_) return;
    conn->reading_before_gate_ = false;
    if (--before_gate_ != 0 || !gate_closed_) return;
    closing = gate_closings_;
    strict = gate_strict_;
    gate_cutting_ = true;
  }
  // The last read that kept the log from starting again has ended, and none
  // has begun since but those of writers: start it again now, before the
  // gate opens.
  const auto cut_began = std::chrono::steady_clock::now();
  const bool restarted = !conn->broken_ && restart_log(*conn, kGateWriterWait);
  core::log::debugf(kPoolTarget, "The reads the log's gap waited for have ended: the log {}",
                    restarted ? "started again" : "did not start again, a read that passed the gap still in flight");
  {
    std::lock_guard lock(gate_mutex_);
    gate_cutting_ = false;
    if (closing == gate_closings_) {
      gate_closed_ = false;
      gate_strict_ = false;
      // A read that passed the gap and outlasted the restart's wait (a long
      // read sent as a change) kept the log from starting again: the next
      // gap holds every new read out until the reads in flight have ended.
      if (!restarted && !strict && std::any_of(reading_.begin(), reading_.end(), [&](const Connection* c) {
            return c->read_began_ < cut_began;
          })) {
        close_read_gate_locked(true);
      }
    }
  }
  gate_cv_.notify_all();
}

bool Pool::close_read_gate(bool strict) {
  std::lock_guard lock(gate_mutex_);
  return close_read_gate_locked(strict);
}

bool Pool::close_read_gate_locked(bool strict) {
  if (gate_closed_) return true;
  if (reading_.empty()) return false;
  for (Connection* c : reading_) c->reading_before_gate_ = true;
  before_gate_ = reading_.size();
  gate_closed_ = true;
  gate_strict_ = strict;
  ++gate_closings_;
  gate_opens_by_ = std::chrono::steady_clock::now() + settings_.log_gate_longest;
  core::log::debugf(kPoolTarget, "The log is past its limit beside {} reads in flight: new reads wait for them{}",
                    before_gate_, strict ? ", those of changing requests too" : "");
  return true;
}

bool Pool::restart_log(Connection& conn, std::chrono::steady_clock::duration for_writer) noexcept {
  const auto give_up = std::chrono::steady_clock::now() + for_writer;
  for (bool idle = false; !checkpointing_.compare_exchange_strong(idle, true); idle = false) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sqlite3* db = conn.db_.getHandle();
  // The log the reads kept is copied first, which keeps nobody out: the
  // restart, which keeps the writers out, copies only what came since. A
  // long copy is followed by another, of what the writers added meanwhile.
  // The log starts again from the beginning of its file, which keeps its
  // length: cutting a long file back keeps the writers out for as long as
  // the file system takes to free it, and the next commits sync slower as
  // they make it grow again. The first restart that finds no read in flight
  // cuts it (checkpoint).
  for (int round = 0; round < 3; ++round) {
    const auto copy_start = std::chrono::steady_clock::now();
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (std::chrono::steady_clock::now() - copy_start < kRestartWaitMost) break;
  }
  std::chrono::steady_clock::duration wait_left = for_writer;
  sqlite3_busy_handler(db, &ConnectionHooks::restart_busy, &wait_left);
  restarting_.store(true);
  const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
  restarting_.store(false);
  sqlite3_busy_handler(db, &ConnectionHooks::busy, &conn);
  restart_failed_at_.store(rc == SQLITE_OK ? 0 : std::chrono::steady_clock::now().time_since_epoch().count());
  if (rc == SQLITE_OK) log_started_again();
  checkpointing_.store(false);
  {
    std::lock_guard lock(writer_mutex_);
    ++writer_generation_;
  }
  writer_cv_.notify_all();
  return rc == SQLITE_OK;
}

void Pool::stop_waiting(Connection& conn) noexcept {
  {
    std::lock_guard lock(writer_mutex_);
    if (!conn.waits_to_write_) return;
    conn.waits_to_write_ = false;
    --waiting_writers_;
  }
  writer_cv_.notify_all();
}

void Pool::let_waiting_writers_in(std::chrono::milliseconds at_most) {
  std::unique_lock lock(writer_mutex_);
  writer_cv_.wait_for(lock, at_most, [&] { return waiting_writers_ == 0; });
}

std::size_t Pool::waiting_writers() {
  std::lock_guard lock(writer_mutex_);
  return waiting_writers_;
}

RequestLease::RequestLease(Pool& pool, RequestWork work) : pool_(pool), work_(work), previous_(t_request) {
  t_request = this;
  t_request_reads = work == RequestWork::Reads;
}

RequestLease::~RequestLease() {
  t_request = previous_;
  t_request_reads = previous_ != nullptr && previous_->work_ == RequestWork::Reads;
  // A lease that outlives the scope gives its connection back as any other.
  if (conn_ != nullptr) conn_->parked_for_ = nullptr;
  pool_.unpark(this, nullptr);
}

}  // namespace morvinta::storage
