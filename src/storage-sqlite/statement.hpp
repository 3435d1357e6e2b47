#pragma once
// A cached prepared statement borrowed for one use.
#include <optional>
#include <string>

#include <SQLiteCpp/Statement.h>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// Resets the statement when the scope ends, also on an exception, so that no
// half-read statement keeps a read snapshot open on a pooled connection.
// Not for a statement that is still being stepped while other cached
// statements are fetched: the cache may be emptied when it grows full.
class CachedQuery {
 public:
  CachedQuery(Lease& lease, const std::string& sql) : stmt_(lease.cached(sql)) {}
  ~CachedQuery() { stmt_.tryReset(); }
  CachedQuery(const CachedQuery&) = delete;
  CachedQuery& operator=(const CachedQuery&) = delete;

  SQLite::Statement& operator*() { return stmt_; }
  SQLite::Statement* operator->() { return &stmt_; }

 private:
  SQLite::Statement& stmt_;
};

// Binds a text, or NULL when it is absent.
inline void bind_optional(SQLite::Statement& stmt, int index, const std::optional<std::string>& value) {
  if (value) {
    stmt.bind(index, *value);
  } else {
    stmt.bind(index);
  }
}

}  // namespace morvinta::storage
