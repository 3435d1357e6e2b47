#include "storage-sqlite/pool.hpp"

#include <algorithm>

#include <sqlite3.h>

#include "core/log.hpp"
#include "core/text.hpp"
#include "storage-sqlite/decimal_sum.hpp"

namespace morvinta::storage {

namespace {

constexpr std::string_view kSqlTarget = "morvinta_storage_sqlite::query";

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

Connection::Connection(const ConnectOptions& options, const PoolSettings& settings)
    : created(std::chrono::steady_clock::now()),
      last_used(created),
      db_(options.path, options.flags, 0, options.vfs),
      cache_limit_(settings.statement_cache) {
  db_.setBusyTimeout(static_cast<int>(settings.busy_timeout.count()));
  if ((options.flags & SQLite::OPEN_READWRITE) != 0) {
    db_.exec("PRAGMA journal_mode = WAL");
  }
  db_.exec("PRAGMA foreign_keys = ON");
  register_decimal_sum(db_.getHandle());
  sqlite3_trace_v2(db_.getHandle(), SQLITE_TRACE_PROFILE, trace_statement, nullptr);
}

SQLite::Statement& Connection::cached(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    if (cache_.size() >= cache_limit_) cache_.clear();
    it = cache_.emplace(sql, std::make_unique<SQLite::Statement>(db_, sql)).first;
  } else {
    it->second->reset();
    it->second->clearBindings();
  }
  return *it->second;
}

Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn)
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

Lease::~Lease() {
  if (pool_ && conn_) pool_->release(std::move(conn_));
}

Pool::Pool(std::string url, ConnectOptions options, PoolSettings settings)
    : url_(std::move(url)), options_(std::move(options)), settings_(settings) {}

std::shared_ptr<Pool> Pool::connect(std::string_view url, PoolSettings settings) {
  auto pool = std::make_shared<Pool>(std::string(url), parse_database_url(url), settings);
  { auto lease = pool->acquire(); }
  return pool;
}

Lease Pool::acquire() {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + settings_.acquire_timeout;
  std::unique_lock lock(mutex_);
  const auto ticket = next_ticket_++;
  waiting_.push_back(ticket);
  auto leave_queue = [&] {
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
    cv_.notify_all();
  };
  for (;;) {
    const bool my_turn = waiting_.front() == ticket;
    if (my_turn) {
      // An idle connection: drop it when it is too old or fails a test.
      while (!idle_.empty()) {
        auto conn = std::move(idle_.front());
        idle_.pop_front();
        const auto now = std::chrono::steady_clock::now();
        bool usable = now - conn->last_used < settings_.idle_timeout && now - conn->created < settings_.max_lifetime;
        if (usable) {
          try {
            conn->db().exec("SELECT 1");
          } catch (...) {
            usable = false;
          }
        }
        if (!usable) {
          --open_;
          continue;
        }
        leave_queue();
        lock.unlock();
        if (now - start > settings_.slow_acquire) {
          core::log::warnf("morvinta_storage_sqlite::pool", "slow acquire: {}ms",
                           std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
        }
        return Lease(shared_from_this(), std::move(conn));
      }
      if (open_ < settings_.max_connections) {
        ++open_;
        leave_queue();
        lock.unlock();
        try {
          auto conn = std::make_unique<Connection>(options_, settings_);
          return Lease(shared_from_this(), std::move(conn));
        } catch (...) {
          std::lock_guard again(mutex_);
          --open_;
          cv_.notify_all();
          throw;
        }
      }
    }
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && std::chrono::steady_clock::now() >= deadline) {
      leave_queue();
      throw PoolError("pool timed out while waiting for an open connection");
    }
  }
}

void Pool::release(std::unique_ptr<Connection> conn) noexcept {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (now - conn->created >= settings_.max_lifetime) {
    --open_;
  } else {
    conn->last_used = now;
    idle_.push_back(std::move(conn));
  }
  cv_.notify_all();
}

}  // namespace morvinta::storage
