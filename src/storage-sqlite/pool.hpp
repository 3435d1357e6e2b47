#pragma once
// The SQLite connection pool: at most five connections, handed out first
// come first served, each in WAL mode with foreign keys enforced.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace morvinta::storage {

// A failure of the pool itself (time-out, bad URL); database errors are
// SQLite::Exception.
struct PoolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parsed "sqlite:" database URL.
struct ConnectOptions {
  std::string path;         // file path, or ":memory:"
  int flags = 0;            // SQLite open flags
  std::string vfs;
  bool immutable = false;
};
ConnectOptions parse_database_url(std::string_view url);  // throws PoolError

// The URL without a leading "sqlite:" (a URL without it is taken whole).
std::string database_file_path(std::string_view url);

struct PoolSettings {
  std::size_t max_connections = 5;
  std::chrono::milliseconds acquire_timeout{30000};
  std::chrono::milliseconds slow_acquire{2000};
  std::chrono::minutes idle_timeout{10};
  std::chrono::minutes max_lifetime{30};
  std::chrono::milliseconds busy_timeout{10000};
  std::size_t statement_cache = 100;
};

// One open connection with its prepared-statement cache.
class Connection {
 public:
  explicit Connection(const ConnectOptions& options, const PoolSettings& settings);
  SQLite::Database& db() { return db_; }
  // A cached prepared statement, reset and with its bindings cleared. It
  // must be finished with before the same text is asked for again.
  SQLite::Statement& cached(const std::string& sql);

  std::chrono::steady_clock::time_point created;
  std::chrono::steady_clock::time_point last_used;

 private:
  SQLite::Database db_;
  std::size_t cache_limit_;
  std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> cache_;
};

class Pool;

// A borrowed connection, returned to the pool when the lease ends.
class Lease {
 public:
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn);
  Lease(Lease&&) noexcept = default;
  Lease& operator=(Lease&&) = delete;
  ~Lease();
  SQLite::Database& db() { return conn_->db(); }
  SQLite::Database* operator->() { return &conn_->db(); }
  Connection& connection() { return *conn_; }
  SQLite::Statement& cached(const std::string& sql) { return conn_->cached(sql); }

 private:
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens the pool and proves it by handing out one connection.
  static std::shared_ptr<Pool> connect(std::string_view url, PoolSettings settings = {});

  Lease acquire();  // throws PoolError on time-out, SQLite::Exception on open failure
  const std::string& url() const { return url_; }

  Pool(std::string url, ConnectOptions options, PoolSettings settings);

 private:
  friend class Lease;
  void release(std::unique_ptr<Connection> conn) noexcept;

  std::string url_;
  ConnectOptions options_;
  PoolSettings settings_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Connection>> idle_;
  std::size_t open_ = 0;
  std::uint64_t next_ticket_ = 0;
  std::deque<std::uint64_t> waiting_;
};

using PoolPtr = std::shared_ptr<Pool>;

}  // namespace morvinta::storage
