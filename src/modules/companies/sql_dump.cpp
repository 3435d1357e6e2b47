/*
 * Writes the database out as a script of SQL statements, ordered so that it can be replayed from
 * top to bottom. write_sql_dump holds one pooled connection and one read transaction throughout,
 * collects the schema objects first, then writes the tables, their rows and the remaining objects.
 * sql_identifier and sql_literal turn names and values into SQL text on the way. Output goes to
 * the stream row by row, so a failure midway leaves a partial script without its COMMIT.
 */
#include "modules/companies/sql_dump.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::companies {

namespace {

// Two digits a byte, high half first: 0x4F gives "4F". The bytes are read as unsigned, since a
// negative char would index before the digit table.
std::string hex(const void* data, int size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(static_cast<std::size_t>(size) * 2);
  for (int i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

std::string real_literal(double v) {
  if (!std::isfinite(v)) return "NULL";
  // Fixed notation has no exponent, so the largest doubles need 309 digits before the point and
  // the smallest more than 300 after it; 512 holds either. to_chars writes no terminating zero,
  // hence the end pointer below.
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string out(buf, r.ptr);
  return out == "-0" ? "0" : out;
}

// Live sign-in tokens never leave the server.
bool rows_withheld(const std::string& table) { return table == "sessions" || table == "password_reset_tokens"; }

}  // namespace

std::string sql_identifier(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string sql_literal(const SQLite::Column& value) {
  if (value.isNull()) return "NULL";
  if (value.isInteger()) return std::to_string(value.getInt64());
  if (value.isFloat()) return real_literal(value.getDouble());
  if (value.isBlob()) return "X'" + hex(value.getBlob(), value.getBytes()) + "'";
  const std::string text(static_cast<const char*>(value.getBlob()), static_cast<std::size_t>(value.getBytes()));
  if (!core::is_valid_utf8(text)) return "CAST(X'" + hex(text.data(), static_cast<int>(text.size())) + "' AS TEXT)";
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

void write_sql_dump(storage::Pool& pool, std::ostream& out) {
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    // One read transaction: every table as of one moment.
    SQLite::Transaction read(lease.db(), SQLite::TransactionBehavior::DEFERRED);
    struct Object {
      std::string type, name, sql;
    };
    std::vector<Object> objects;
    {
      // The deferred transaction takes its snapshot at this first read. Objects without SQL text
      // are left out because SQLite makes them itself, such as the index behind a UNIQUE
      // constraint.
      SQLite::Statement q(lease.db(),
                          "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND sql IS NOT "
                          "NULL ORDER BY CASE type WHEN 'table' THEN 1 WHEN 'index' THEN 2 WHEN 'trigger' THEN 3 "
                          "ELSE 4 END, name");
      while (q.executeStep()) {
        objects.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString()});
      }
    }
    out << "-- Morvinta database SQL dump\n";
    out << "-- Gegenereerd: " << core::format_datetime(core::local_datetime(core::now()), "%Y-%m-%d %H:%M:%S") << "\n";
    out << "-- Compatible: SQLite 3 (round-trip). Andere engines (Postgres/MySQL) na lichte schema-aanpassingen.\n\n";
    out << "BEGIN TRANSACTION;\n\n";
    std::vector<std::string> tables;
    for (const auto& o : objects) {
      if (o.type != "table") continue;
      out << o.sql << ";\n";
      tables.push_back(o.name);
    }
    out << "\n";
    // Companies first: rows of the other tables name them.
    std::stable_partition(tables.begin(), tables.end(), [](const std::string& t) { return t == "companies"; });
    for (const auto& table : tables) {
      // Only the rows are held back: the CREATE TABLE has been written already, so a loaded copy
      // has the table, empty.
      if (rows_withheld(table)) continue;
      std::int64_t count = 0;
      {
        SQLite::Statement c(lease.db(), "SELECT COUNT(*) FROM " + sql_identifier(table));
        c.executeStep();
        count = c.getColumn(0).getInt64();
      }
      if (count == 0) continue;
      out << "-- Data: " << table << " (" << count << " rijen)\n";
      SQLite::Statement rows(lease.db(), "SELECT * FROM " + sql_identifier(table));
      std::string columns;
      // Naming the columns ties each value to its column rather than to its position in the table.
      for (int i = 0; i < rows.getColumnCount(); ++i) {
        if (i > 0) columns += ", ";
        columns += sql_identifier(rows.getColumnName(i));
      }
      const std::string head = "INSERT INTO " + sql_identifier(table) + " (" + columns + ") VALUES (";
      while (rows.executeStep()) {
        out << head;
        for (int i = 0; i < rows.getColumnCount(); ++i) {
          if (i > 0) out << ", ";
          out << sql_literal(rows.getColumn(i));
        }
        out << ");\n";
      }
      out << "\n";
    }
    for (const auto& o : objects) {
      if (o.type != "table") out << o.sql << ";\n";
    }
    out << "COMMIT;\n";
    // A failed stream ignores later writes and keeps its error state, so this single check also
    // catches a failure at the first line.
    if (!out) throw core::ApiError::export_error("dump: the file could not be written");
  });
}

}  // namespace morvinta::companies
