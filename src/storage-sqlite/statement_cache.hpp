#pragma once
// The prepared statements of one connection, kept by their text for reuse,
// and the handle through which one is held for one use.
#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace morvinta::storage {

class Lease;
class StatementCache;

// A prepared statement held for one use. While the handle lives nobody else
// is given the statement and the cache neither resets, rebinds nor frees it;
// when the handle goes (also on an exception) the statement is reset, so that
// no half-read statement keeps a read snapshot open on a pooled connection.
// REQUIRES: the handle ends before the lease it came from. Not to be shared
// between threads.
class CachedQuery {
 public:
  // The statement of `sql` on the lease's connection, with no bindings.
  CachedQuery(Lease& lease, const std::string& sql);
  CachedQuery(CachedQuery&& other) noexcept;
  CachedQuery& operator=(CachedQuery&&) = delete;
  CachedQuery(const CachedQuery&) = delete;
  CachedQuery& operator=(const CachedQuery&) = delete;
  ~CachedQuery();

  SQLite::Statement& operator*() { return *stmt_; }
  SQLite::Statement* operator->() { return stmt_; }

 private:
  friend class StatementCache;
  struct Entry;
  CachedQuery(Entry* entry, SQLite::Statement* stmt, std::unique_ptr<SQLite::Statement> own) noexcept;

  Entry* entry_ = nullptr;               // the cache entry held, if the statement is the cache's
  SQLite::Statement* stmt_ = nullptr;
  std::unique_ptr<SQLite::Statement> own_;  // else a statement of this handle's own, freed with it
};

struct CachedQuery::Entry {
  std::string sql;
  std::unique_ptr<SQLite::Statement> stmt;
  bool held = false;
};

// The statement cache of one connection: at most `limit` statements, the
// least recently used one that nobody holds going first when a new text
// needs room. A text whose statement is held, or for which no room can be
// made, gets a statement of its own for that use. Used by the one thread
// that holds the connection.
class StatementCache {
 public:
  StatementCache(SQLite::Database& db, std::size_t limit);
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  CachedQuery take(const std::string& sql);
  // Resets every statement nobody holds that still holds a row, so that no
  // read stays open on the connection.
  void reset_idle() noexcept;
  // Statements held now: none once the connection's last lease has ended.
  std::size_t held() const noexcept;
  std::size_t size() const noexcept { return order_.size(); }

 private:
  using Entry = CachedQuery::Entry;
  static CachedQuery own_statement(std::unique_ptr<SQLite::Statement> stmt);
  SQLite::Database& db_;
  std::size_t limit_;
  std::list<Entry> order_;  // most recently taken first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // keys view the entries' text
};

// The size of every connection's statement cache unless a pool's settings
// say otherwise: the environment's MORVINTA_STATEMENT_CACHE when set to a
// number, else the build's MORVINTA_STATEMENT_CACHE (100 by default). A cache
// of one or two statements makes every statement held across another
// look-up show at once.
std::size_t default_statement_cache();

}  // namespace morvinta::storage
