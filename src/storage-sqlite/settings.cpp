#include "storage-sqlite/settings.hpp"

#include <optional>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

namespace {

std::optional<std::string> query_value(Pool& pool, const char* sql, std::string_view a, std::string_view b = {},
                                       bool two = false) {
  try {
    auto conn = pool.acquire();
    auto& stmt = conn.cached(sql);
    stmt.bind(1, std::string(a));
    if (two) stmt.bind(2, std::string(b));
    if (stmt.executeStep()) {
      auto v = stmt.getColumn(0).getString();
      stmt.reset();
      return v;
    }
  } catch (const std::exception&) {
    // A failing query counts as no row.
  }
  return std::nullopt;
}

}  // namespace

std::string get_setting(Pool& pool, std::string_view company_id, std::string_view key, std::string_view fallback) {
  if (auto v = query_value(pool, "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2", company_id, key, true)) {
    return *v;
  }
  if (company_id != "default") {
    if (auto v = query_value(pool, "SELECT value FROM settings WHERE company_id = 'default' AND key = ?1", key)) {
      return *v;
    }
  }
  return std::string(fallback);
}

std::optional<std::string> get_own_setting(Pool& pool, std::string_view company_id, std::string_view key) {
  return query_value(pool, "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2", company_id, key, true);
}

}  // namespace morvinta::storage
