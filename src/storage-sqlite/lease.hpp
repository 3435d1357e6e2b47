#pragma once
// One open connection of the pool and the leases that borrow it: a lease
// for one look-up or transaction, and a request's scope in which its
// look-ups share one connection.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/work_share.hpp"
#include "storage-sqlite/database_url.hpp"
#include "storage-sqlite/pool_settings.hpp"
#include "storage-sqlite/statement_cache.hpp"

namespace morvinta::storage {

class Pool;

// One open connection with its prepared-statement cache. Used by one thread
// at a time (the holder of its leases).
class Connection {
 public:
  explicit Connection(const ConnectOptions& options, const PoolSettings& settings, Pool* pool = nullptr);
  ~Connection();
  SQLite::Database& db() { return db_; }
  // The prepared statement of `sql`, held until the handle goes.
  CachedQuery cached(const std::string& sql) { return statements_.take(sql); }

  std::chrono::steady_clock::time_point created;
  std::chrono::steady_clock::time_point last_used;

 private:
  friend class Lease;
  friend class Pool;
  friend class RequestLease;
  friend struct ConnectionHooks;
  // Called when the last lease on the connection ends: resets every
  // statement (no read snapshot stays open), rolls back a transaction left
  // open, and says whether the connection can serve again.
  bool finish_use() noexcept;
  // Resets every statement that still holds a row, so that no read stays
  // open on the connection.
  void reset_statements() noexcept;

  SQLite::Database db_;
  Pool* pool_;
  StatementCache statements_;
  int leases_ = 0;                                          // live leases, nested on one thread
  bool broken_ = false;                                     // failed beyond repair: closed, not reused
  bool wrote_settings_ = false;                             // the open transaction changed settings
  std::chrono::steady_clock::time_point busy_since_{};
  std::uint64_t writer_seen_ = 0;
  bool waits_to_write_ = false;  // counted among the pool's waiting writers
  bool is_writer_ = false;       // the pool's writing connection
  const void* parked_for_ = nullptr;  // the request that keeps it between its look-ups
  std::chrono::steady_clock::time_point parked_at_{};
  core::PersonKey lent_to_ = 0;  // counted among that person's while `lent_`
  bool lent_ = false;
  bool reading_before_gate_ = false;  // in use when the readers' gate closed
  std::chrono::steady_clock::time_point read_began_{};  // of the lease on it now
};

// A borrowed connection, returned to the pool when the last lease on it
// ends. Leases taken on a thread inside a RequestLease scope share the
// request's connection. Not to be shared between threads.
class Lease {
 public:
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn);
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&&) = delete;
  ~Lease();
  SQLite::Database& db() { return conn_->db(); }
  SQLite::Database* operator->() { return &conn_->db(); }
  Connection& connection() { return *conn_; }
  CachedQuery cached(const std::string& sql) { return conn_->cached(sql); }
  // The pool the connection came from; null for a lease made without one.
  Pool* pool() const { return pool_.get(); }

 private:
  friend class Pool;
  Lease(std::shared_ptr<Pool> pool, Connection* conn, const void* request);
  std::shared_ptr<Pool> pool_;
  Connection* conn_ = nullptr;
  const void* request_ = nullptr;  // the RequestLease that keeps the connection, if any
};

// Within its scope every lease a thread takes from `pool` shares one
// connection, taken at the first look-up: a request's guards, middleware and
// handler read through the one lease. Between look-ups the connection stays
// with the request unless another caller has waited for it a moment. The
// look-ups of a request that `work`s changes pass the readers' gate.
// Scopes do not nest; one per thread. Not to be shared between threads.
class RequestLease {
 public:
  // `reads_wait_until`: where an earlier scope of the same request (its
  // admission) began waiting at the readers' gate, the end of its wait
  // there, which this scope shares.
  explicit RequestLease(Pool& pool, RequestWork work = RequestWork::Reads,
                        std::optional<std::chrono::steady_clock::time_point> reads_wait_until = std::nullopt);
  ~RequestLease();
  RequestLease(const RequestLease&) = delete;
  RequestLease& operator=(const RequestLease&) = delete;
  // The end of the request's wait at the readers' gate, once one of its
  // look-ups found the gate closed; none till then.
  std::optional<std::chrono::steady_clock::time_point> reads_wait_until() const { return reads_wait_until_; }

 private:
  friend class Pool;
  Pool& pool_;
  RequestWork work_;
  RequestLease* previous_;
  Connection* conn_ = nullptr;  // kept between look-ups; may be taken back by the pool while parked
  std::optional<std::chrono::steady_clock::time_point> reads_wait_until_;
};

}  // namespace morvinta::storage
