/*
 * Looks settings up in the pool's memo first and in the database second, and remembers what it
 * read when that is the latest committed state. A missing row is remembered too, as an answer of
 * its own. The fallback to company "default" is built on top of these single-row lookups, and so
 * is the base currency rule, which also exists as SQL text.
 */
#include "storage-sqlite/settings.hpp"

#include <optional>

#include <sqlite3.h>

#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::storage {

namespace {

// `failed` tells an error from a missing row, which both return none; own_value needs the
// difference so that an error is not remembered as "no row".
std::optional<std::string> query_value(Lease& conn, const char* sql, std::string_view a, std::string_view b = {},
                                       bool two = false, bool* failed = nullptr) {
  try {
    CachedQuery stmt(conn, sql);
    stmt->bind(1, std::string(a));
    if (two) stmt->bind(2, std::string(b));
    if (stmt->executeStep()) return stmt->getColumn(0).getString();
  } catch (const std::exception&) {
    // A failing query counts as no row.
    if (failed != nullptr) *failed = true;
  }
  return std::nullopt;
}

// Reads on this connection see the latest commit: no transaction open and
// no statement holding an older read snapshot.
bool reads_latest(Lease& conn) {
  sqlite3* db = conn.db().getHandle();
  // Inside a transaction the value read may be uncommitted and still be rolled back, or come from
  // an older snapshot.
  if (sqlite3_get_autocommit(db) == 0) return false;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr; s = sqlite3_next_stmt(db, s)) {
    if (sqlite3_stmt_busy(s)) return false;
  }
  return true;
}

// A company's own row of a setting, through the pool's memo.
std::optional<std::string> own_value(Lease& conn, std::string_view company_id, std::string_view key) {
  Pool* pool = conn.pool();
  if (pool == nullptr) {
    return query_value(conn, "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2", company_id, key, true);
  }
  auto& memo = pool->settings_memo();
  // The outer optional says whether the memo knows the row, the inner one whether the row exists.
  // A known missing row thus returns none without a query.
  if (auto known = memo.find(company_id, key)) return *known;
  // Taken before the query. If a write invalidates the memo meanwhile, say from 7 to 8,
  // remember(7, ...) drops the value that may be stale.
  const auto generation = memo.generation();
  bool failed = false;
  auto value = query_value(conn, "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2", company_id, key,
                           true, &failed);
  // Only what every other reader would see now may serve them later.
  if (!failed && reads_latest(conn)) memo.remember(generation, company_id, key, value);
  return value;
}

}  // namespace

std::string get_setting(Lease& conn, std::string_view company_id, std::string_view key, std::string_view fallback) {
  // An own row holding an empty text counts as set and is returned, without a look at "default".
  if (auto v = own_value(conn, company_id, key)) return *v;
  if (company_id != "default") {
    if (auto v = own_value(conn, "default", key)) return *v;
  }
  return std::string(fallback);
}

std::string get_setting(Pool& pool, std::string_view company_id, std::string_view key, std::string_view fallback) {
  // Settled by the memo alone, without a connection, when it knows both rows.
  auto& memo = pool.settings_memo();
  if (const auto own = memo.find(company_id, key)) {
    if (*own) return **own;
    if (company_id == "default") return std::string(fallback);
    // When the default row is not known, control falls through to the connection path, which reads
    // and may remember it.
    if (const auto shared = memo.find("default", key)) return shared->value_or(std::string(fallback));
  }
  try {
    auto conn = pool.acquire();
    return get_setting(conn, company_id, key, fallback);
  } catch (const std::exception&) {
    return std::string(fallback);  // no connection counts as no row
  }
}

void upsert_setting(Lease& lease, std::string_view company_id, std::string_view key, std::string_view value) {
  with_storage_errors([&] {
    // The subquery is evaluated before REPLACE deletes the old row, so the description can still
    // be read.
    CachedQuery q(lease,
                  "INSERT OR REPLACE INTO settings (company_id, key, value, description) VALUES (?1, ?2, ?3, "
                  "COALESCE((SELECT description FROM settings WHERE company_id = ?1 AND key = ?2), ''))");
    q->bind(1, std::string(company_id));
    q->bind(2, std::string(key));
    q->bind(3, std::string(value));
    q->exec();
  });
}

std::optional<std::string> get_own_setting(Pool& pool, std::string_view company_id, std::string_view key) {
  if (auto known = pool.settings_memo().find(company_id, key)) return *known;
  try {
    auto conn = pool.acquire();
    return own_value(conn, company_id, key);
  } catch (const std::exception&) {
    return std::nullopt;  // no connection counts as no row
  }
}

std::optional<std::string> get_own_setting(Lease& conn, std::string_view company_id, std::string_view key) {
  return own_value(conn, company_id, key);
}

namespace {

template <typename Source>
std::string base_currency_of(Source& source, std::string_view company_id) {
  // Blank counts as unset here, unlike in get_setting: own "" and default "USD" give "USD".
  for (const std::string_view company : {company_id, std::string_view("default")}) {
    const auto value = get_own_setting(source, company, "base_currency");
    if (value && !value->empty()) return *value;
  }
  return "EUR";
}

}  // namespace

std::string company_base_currency(Pool& pool, std::string_view company_id) {
  return base_currency_of(pool, company_id);
}

std::string company_base_currency(Lease& conn, std::string_view company_id) {
  return base_currency_of(conn, company_id);
}

// Must stay in step with base_currency_of. For 3 the company's part compares company_id with ?3;
// NULLIF turns a blank into NULL, so COALESCE moves on.
std::string company_base_currency_sql(int company) {
  const auto of = [&](const std::string& id) {
    return "(SELECT NULLIF(value, '') FROM settings WHERE company_id = " + id + " AND key = 'base_currency')";
  };
  return "COALESCE(" + of("?" + std::to_string(company)) + ", " + of("'default'") + ", 'EUR')";
}

}  // namespace morvinta::storage
