#pragma once
// Looking into the database behind a test server, and damaging it on
// purpose: the first column of the first row as text ("<null>" for NULL,
// "<none>" for no row), and one statement run; values are bound, in order.
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "storage-sqlite/pool.hpp"
#include "support/api_harness.hpp"

namespace morvinta::records_test {

namespace detail {
inline void bind_all(SQLite::Statement& q, const std::vector<std::string>& params) {
  for (std::size_t i = 0; i < params.size(); ++i) q.bind(static_cast<int>(i + 1), params[i]);
}
}  // namespace detail

inline std::string database_text(harness::ApiHarness& api, const std::string& sql,
                                 const std::vector<std::string>& params = {}) {
  auto conn = api.pool().acquire();
  SQLite::Statement q(conn.db(), sql);
  detail::bind_all(q, params);
  if (!q.executeStep()) return "<none>";
  return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
}

inline void database_exec(harness::ApiHarness& api, const std::string& sql,
                          const std::vector<std::string>& params = {}) {
  auto conn = api.pool().acquire();
  SQLite::Statement q(conn.db(), sql);
  detail::bind_all(q, params);
  q.exec();
}

}  // namespace morvinta::records_test
