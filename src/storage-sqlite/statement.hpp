#pragma once
// Helpers of statements: savepoints, optional bindings, key lists.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// A savepoint inside the caller's transaction, for one step that may fail
// alone (one row of a batch): rolled back to and released when the scope
// ends without release(). REQUIRES: a transaction open on `lease`.
class Savepoint {
 public:
  Savepoint(Lease& lease, std::string name);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  // Keeps the step's writes in the enclosing transaction.
  void release();
  // Undoes the step's writes. Throws SQLite::Exception when the enclosing
  // transaction itself is gone (a trigger or an I/O failure rolled it
  // back): then nothing of it may be committed.
  void roll_back();

 private:
  Lease& lease_;
  std::string name_;
  bool open_ = true;
};

// Binds a text, or NULL when it is absent.
inline void bind_optional(SQLite::Statement& stmt, int index, const std::optional<std::string>& value) {
  if (value) {
    stmt.bind(index, *value);
  } else {
    stmt.bind(index);
  }
}
// Binds a decimal as its text, or NULL when it is absent.
inline void bind_optional(SQLite::Statement& stmt, int index, const std::optional<core::Decimal>& value) {
  if (value) {
    stmt.bind(index, value->to_string());
  } else {
    stmt.bind(index);
  }
}
inline void bind_optional(SQLite::Statement& stmt, int index, const std::optional<std::int64_t>& value) {
  if (value) {
    stmt.bind(index, *value);
  } else {
    stmt.bind(index);
  }
}

// A column's text without a copy, valid until the statement steps on; a
// number reads as its text, NULL as empty.
inline std::string_view column_text(const SQLite::Column& column) {
  const char* text = column.getText();
  return std::string_view(text, static_cast<std::size_t>(column.getBytes()));
}

// A LIKE pattern that finds `text` anywhere, its "%", "_" and backslash taken
// literally; the statement must say `LIKE ? ESCAPE '\\'`.
std::string like_contains(std::string_view text);

// Integer keys as a JSON array, for one statement to take a whole set of
// rows through "IN (SELECT value FROM json_each(?N))".
std::string json_key_list(const std::vector<std::int64_t>& keys);

// Runs a query of one integer, such as a COUNT(*), over ?1 the company and
// ?2 the key of one of its rows.
std::int64_t count_for_key(Lease& conn, const std::string& sql, std::string_view company_id, std::string_view key);

// In one write transaction: counts what `count_sql` finds for ?1 company and
// ?2 key and, when that is nothing, runs `delete_sql` with the same
// parameters. Returns the count, so 0 means deleted; a caller refuses on any
// other value, with nothing changed.
std::int64_t delete_unless_referenced(Pool& pool, const std::string& count_sql, const std::string& delete_sql,
                                      std::string_view company_id, std::string_view key);
// The same on a connection whose write transaction the caller holds.
std::int64_t delete_unless_referenced(Lease& conn, const std::string& count_sql, const std::string& delete_sql,
                                      std::string_view company_id, std::string_view key);

}  // namespace morvinta::storage
