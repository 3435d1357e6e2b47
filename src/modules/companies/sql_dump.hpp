#pragma once
// The whole database as SQL text that loads back into an empty database.
#include <ostream>

#include "storage-sqlite/pool.hpp"

namespace morvinta::companies {

// Writes, from one read transaction: the header lines, "BEGIN TRANSACTION;",
// the tables, their rows (companies first, then by table name; no rows of
// sessions or password_reset_tokens), the indexes, the triggers, the views
// and other objects, and "COMMIT;". Rows go in before the triggers that
// would refuse them exist. Throws ApiError::Storage.
void write_sql_dump(storage::Pool& pool, std::ostream& out);

// One value as an SQL literal: NULL, a decimal integer, the shortest
// positional real (3.0 as 3; NaN and infinities as NULL), a quoted text
// with ' doubled, X'..' for a blob, and CAST(X'..' AS TEXT) for text that
// is no valid UTF-8, so that its bytes come back as they were.
std::string sql_literal(const SQLite::Column& value);

// A name between double quotes with every double quote doubled.
std::string sql_identifier(std::string_view name);

}  // namespace morvinta::companies
