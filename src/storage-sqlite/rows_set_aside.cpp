/*
 * Reads the rows_set_aside table, either as full records or as a count per script, and logs those
 * counts as warnings. Both queries first check that the table exists and give an empty result
 * without it, since SQLite cannot prepare a statement on a missing table. The logging function
 * takes its own connection from the pool and relies on the counting query.
 */
#include "storage-sqlite/rows_set_aside.hpp"

#include <SQLiteCpp/Statement.h>

#include "core/log.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::storage {

namespace {
constexpr std::string_view kTarget = "morvinta_storage_sqlite";
}

std::vector<RowSetAside> list_rows_set_aside(Lease& conn, const std::optional<std::string>& company_id) {
  return with_storage_errors([&] {
    std::vector<RowSetAside> out;
    if (!conn.db().tableExists("rows_set_aside")) return out;
    const std::string columns =
        "SELECT id, set_aside_by, table_name, company_id, reason, row_json, kept_json, set_aside_at "
        "FROM rows_set_aside";
    // ?1 exists only in the filtered text, hence the conditional bind below. An empty company id
    // still filters; only nullopt lists every company.
    SQLite::Statement q(conn.db(), company_id ? columns + " WHERE company_id = ?1 ORDER BY id" : columns + " ORDER BY id");
    if (company_id) q.bind(1, *company_id);
    while (q.executeStep()) {
      RowSetAside r;
      r.id = q.getColumn(0).getInt64();
      r.set_aside_by = q.getColumn(1).getString();
      r.table_name = q.getColumn(2).getString();
      r.company_id = q.getColumn(3).getString();
      r.reason = q.getColumn(4).getString();
      r.row_json = q.getColumn(5).getString();
      // Column numbers follow the select list above. NULL is tested here because getString would
      // turn it into "", hiding that nothing was kept.
      if (!q.getColumn(6).isNull()) r.kept_json = q.getColumn(6).getString();
      r.set_aside_at = q.getColumn(7).getString();
      out.push_back(std::move(r));
    }
    return out;
  });
}

std::vector<std::pair<std::string, std::int64_t>> rows_set_aside_by_script(Lease& conn) {
  return with_storage_errors([&] {
    std::vector<std::pair<std::string, std::int64_t>> out;
    if (!conn.db().tableExists("rows_set_aside")) return out;
    SQLite::Statement q(conn.db(),
                        "SELECT set_aside_by, COUNT(*) FROM rows_set_aside GROUP BY set_aside_by ORDER BY set_aside_by");
    while (q.executeStep()) out.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getInt64());
    return out;
  });
}

void log_rows_set_aside(Pool& pool) {
  // Acquiring the connection is inside the try as well, so a failure there or in the query ends as
  // a warning and does not reach the caller.
  try {
    auto conn = pool.acquire();
    for (const auto& [script, count] : rows_set_aside_by_script(conn)) {
      core::log::warnf(kTarget,
                       "Migration {} set aside {} row(s) that met another row on one key; an administrator lists "
                       "them at GET /api/v1/integrity/set-aside",
                       script, count);
    }
  } catch (const std::exception& e) {
    core::log::warnf(kTarget, "The rows set aside by migrations could not be counted: {}", e.what());
  }
}

}  // namespace morvinta::storage
