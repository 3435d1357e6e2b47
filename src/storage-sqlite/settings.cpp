#include "storage-sqlite/settings.hpp"

#include <optional>

#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::storage {

namespace {

std::optional<std::string> query_value(Lease& conn, const char* sql, std::string_view a, std::string_view b = {},
                                       bool two = false) {
  try {
    CachedQuery stmt(conn, sql);
    stmt->bind(1, std::string(a));
    if (two) stmt->bind(2, std::string(b));
    if (stmt->executeStep()) return stmt->getColumn(0).getString();
  } catch (const std::exception&) {
    // A failing query counts as no row.
  }
  return std::nullopt;
}

}  // namespace

std::string get_setting(Lease& conn, std::string_view company_id, std::string_view key, std::string_view fallback) {
  if (auto v = query_value(conn, "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2", company_id, key, true)) {
    return *v;
  }
  if (company_id != "default") {
    if (auto v = query_value(conn, "SELECT value FROM settings WHERE company_id = 'default' AND key = ?1", key)) {
      return *v;
    }
  }
  return std::string(fallback);
}

std::string get_setting(Pool& pool, std::string_view company_id, std::string_view key, std::string_view fallback) {
  try {
    auto conn = pool.acquire();
    return get_setting(conn, company_id, key, fallback);
  } catch (const std::exception&) {
    return std::string(fallback);  // no connection counts as no row
  }
}

void upsert_setting(Lease& lease, std::string_view company_id, std::string_view key, std::string_view value) {
  with_storage_errors([&] {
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
  try {
    auto conn = pool.acquire();
    return query_value(conn, "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2", company_id, key, true);
  } catch (const std::exception&) {
    return std::nullopt;  // no connection counts as no row
  }
}

}  // namespace morvinta::storage
