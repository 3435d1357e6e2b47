/*
 * Turns the columns of a statement's current row into C++ values, refusing a value whose storage
 * class does not fit instead of letting SQLite convert it. A read first settles the column's index
 * through checked or checked_position, then mostly goes through text_at or integer_at, where NULL
 * becomes nullopt; the plain readers replace that with an empty or zero value. Row holds only a
 * reference to the statement, so the statement must outlive it and stand on a row when a value is
 * read.
 */
#include "http/records/rows.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include <sqlite3.h>

#include "http/records/body.hpp"
#include "core/text.hpp"

namespace morvinta::http::records {

namespace {
const char* storage_class(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}
}  // namespace

// Does not return, so callers use the value after their check with no else branch. An index
// outside the result set is named "?" instead of being passed to getColumnName.
void Row::failure(int index, std::string_view what) const {
  const std::string name = index >= 0 && index < statement_.getColumnCount() ? statement_.getColumnName(index) : "?";
  throw core::ApiError::storage("error occurred while decoding column " + name + ": " + std::string(what));
}

// Linear search where the first match wins: if a join yields two columns named id, the left one is
// read. The result keeps the caller's view of the name, so that text must live as long as the
// ColumnAt.
ColumnAt Row::find(std::string_view column) const {
  const int count = statement_.getColumnCount();
  for (int i = 0; i < count; ++i) {
    if (column == statement_.getColumnName(i)) return {i, column};
  }
  return {-1, column};
}

int Row::column_index(std::string_view column) const { return checked(find(column)); }

int Row::checked(ColumnAt column) const {
  if (column.index < 0) throw core::ApiError::storage("no column found for name: " + std::string(column.name));
  return column.index;
}

int Row::checked_position(int position) const {
  // With two columns, positions 0 and 1 pass and 2 is refused.
  if (position < 0 || position >= statement_.getColumnCount()) {
    throw core::ApiError::storage("no column found at position " + std::to_string(position));
  }
  return position;
}

// Tests for NULL alone; a value of the wrong class is reported as not null and fails in the typed
// read that follows.
bool Row::is_null(ColumnAt column) const { return statement_.getColumn(checked(column)).isNull(); }

std::optional<std::string> Row::text_at(int index) const {
  const SQLite::Column c = statement_.getColumn(index);
  // The type is taken before the value is fetched, because SQLite leaves a column's reported type
  // undefined after a conversion.
  const int type = c.getType();
  if (type == SQLITE_NULL) return std::nullopt;
  if (type != SQLITE_TEXT) failure(index, std::string("mismatched types: ") + storage_class(type) + " read as text");
  std::string value = c.getString();
  if (!core::is_valid_utf8(value)) failure(index, "invalid utf-8");
  return value;
}

std::optional<std::int64_t> Row::integer_at(int index) const {
  const SQLite::Column c = statement_.getColumn(index);
  const int type = c.getType();
  if (type == SQLITE_NULL) return std::nullopt;
  if (type != SQLITE_INTEGER) failure(index, std::string("mismatched types: ") + storage_class(type) + " read as integer");
  return c.getInt64();
}

std::string Row::text(ColumnAt column) const { return text_at(checked(column)).value_or(std::string()); }

std::optional<std::string> Row::optional_text(ColumnAt column) const { return text_at(checked(column)); }

std::int64_t Row::integer(ColumnAt column) const { return integer_at(checked(column)).value_or(0); }

std::optional<std::int64_t> Row::optional_integer(ColumnAt column) const {
  return integer_at(checked(column));
}

std::int32_t Row::integer32(ColumnAt column) const { return optional_integer32(column).value_or(0); }

std::optional<std::int32_t> Row::optional_integer32(ColumnAt column) const {
  // The index is kept so that a range failure can name the column; 2147483648 fits integer_at but
  // fails here.
  const int index = checked(column);
  const auto v = integer_at(index);
  if (!v) return std::nullopt;
  if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
    failure(index, "out of range integral type conversion attempted");
  }
  return static_cast<std::int32_t>(*v);
}

bool Row::boolean(ColumnAt column) const { return integer(column) != 0; }

double Row::real(ColumnAt column) const {
  const int index = checked(column);
  const SQLite::Column c = statement_.getColumn(index);
  const int type = c.getType();
  if (type == SQLITE_NULL) return 0.0;
  // An INTEGER is refused too: a 5 stored in a column without REAL affinity does not read as 5.0.
  if (type != SQLITE_FLOAT) failure(index, std::string("mismatched types: ") + storage_class(type) + " read as real");
  return c.getDouble();
}

std::vector<std::uint8_t> Row::bytes(ColumnAt column) const {
  const int index = checked(column);
  const SQLite::Column c = statement_.getColumn(index);
  const int type = c.getType();
  if (type == SQLITE_NULL) return {};
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) {
    failure(index, std::string("mismatched types: ") + storage_class(type) + " read as bytes");
  }
  // The pointer is fetched before getBytes is called, so the length belongs to the form just
  // fetched. A zero-length BLOB has a null pointer and length 0, which gives an empty vector.
  const void* data = type == SQLITE_BLOB ? c.getBlob() : static_cast<const void*>(c.getText());
  const auto* begin = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(begin, begin + c.getBytes());
}

// The fallback covers NULL and text that does not parse. A wrong storage class or invalid UTF-8
// still throws, because text() runs before the parse.
nlohmann::ordered_json Row::json_text(ColumnAt column, nlohmann::ordered_json fallback) const {
  auto parsed = parse_json_text(text(column));
  return parsed ? std::move(*parsed) : std::move(fallback);
}

std::string Row::text(int position) const { return text_at(checked_position(position)).value_or(std::string()); }

std::optional<std::string> Row::optional_text(int position) const { return text_at(checked_position(position)); }

std::int64_t Row::integer(int position) const { return integer_at(checked_position(position)).value_or(0); }

std::optional<std::int64_t> Row::optional_integer(int position) const {
  return integer_at(checked_position(position));
}

}  // namespace morvinta::http::records
