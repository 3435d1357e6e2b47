#include "storage-sqlite/integrity.hpp"

#include <set>
#include <string>
#include <vector>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "core/log.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

namespace {

constexpr std::string_view kTarget = "morvinta_storage_sqlite";

// One COUNT(*); a failing query (a missing table, a locked file) counts 0,
// since the report only informs and never stops the start.
std::int64_t count_or_zero(Pool& pool, const std::string& sql) {
  try {
    auto conn = pool.acquire();
    SQLite::Statement stmt(conn.db(), sql);
    return stmt.executeStep() ? stmt.getColumn(0).getInt64() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

void check_tenant_triggers(Pool& pool) {
  std::set<std::string> names;
  try {
    auto conn = pool.acquire();
    SQLite::Statement stmt(conn.db(),
                           "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE '%_company_fk'");
    while (stmt.executeStep()) names.insert(stmt.getColumn(0).getString());
  } catch (const std::exception&) {
    // Unreadable names: every table is then reported as lacking its trigger.
    names.clear();
  }
  for (const auto table : TENANT_TABLES) {
    const std::string expected = "trg_" + std::string(table) + "_company_fk";
    if (names.count(expected) == 0) {
      core::log::warnf(kTarget,
                       "TENANT_TABLES integriteit: tabel '{}' heeft geen BEFORE INSERT-trigger. Voeg 'em toe in een "
                       "nieuwe migratie of haal 'm uit TENANT_TABLES.",
                       table);
    }
  }
}

std::int64_t check_company_integrity(Pool& pool) {
  std::int64_t total = 0;
  for (const auto table : TENANT_TABLES) {
    const auto count = count_or_zero(
        pool, "SELECT COUNT(*) FROM " + std::string(table) + " WHERE company_id NOT IN (SELECT id FROM companies)");
    if (count > 0) {
      core::log::warnf(kTarget, "company_id integrity: {} orphan rows in table '{}' (company_id not in companies)",
                       count, table);
      total += count;
    }
  }
  check_line_accounts(pool);
  // The audit trail keeps the rows of deleted companies on purpose.
  const auto audit = count_or_zero(
      pool, "SELECT COUNT(*) FROM audit_log WHERE company_id IS NOT NULL AND company_id NOT IN (SELECT id FROM companies)");
  if (audit > 0) {
    core::log::debugf(kTarget, "audit_log: {} bewaarde regels van verwijderde administraties (append-only, bewust behouden)",
                      audit);
  }
  return total;
}

std::int64_t check_line_accounts(Pool& pool) {
  struct Line {
    std::string company, account;
    std::int64_t booking, line_nr;
  };
  std::vector<Line> named;
  std::int64_t total = 0;
  try {
    auto conn = pool.acquire();
    // Only the lines found when the guard came in can be off the chart;
    // each is looked up again, so one mended since drops out. Lines of a
    // company that is gone are orphans, reported above.
    SQLite::Statement stmt(conn.db(),
                           "SELECT tl.company_id, tl.transaction_id, tl.line_nr, tl.account_id FROM lines_off_chart r "
                           "JOIN transaction_lines tl ON tl.company_id = r.company_id AND tl.transaction_id = "
                           "r.transaction_id AND tl.line_nr = r.line_nr WHERE r.company_id IN (SELECT id FROM "
                           "companies) AND NOT EXISTS (SELECT 1 FROM ledger_accounts la WHERE la.company_id = "
                           "tl.company_id AND la.id = tl.account_id) ORDER BY r.company_id, r.transaction_id, r.line_nr");
    while (stmt.executeStep()) {
      if (++total <= kNamedOffChartLines) {
        named.push_back({stmt.getColumn(0).getString(), stmt.getColumn(3).getString(), stmt.getColumn(1).getInt64(),
                         stmt.getColumn(2).getInt64()});
      }
    }
  } catch (const std::exception&) {
    return 0;
  }
  if (total == 0) return 0;
  core::log::warnf(kTarget,
                   "chart integrity: {} booking lines stand on an account their company's chart lacks; every report "
                   "leaves them out until they are moved onto an account of the chart",
                   total);
  for (const auto& l : named) {
    core::log::warnf(kTarget, "chart integrity: company '{}', booking {}, line {}: account '{}' is not in the chart",
                     l.company, l.booking, l.line_nr, l.account);
  }
  if (total > kNamedOffChartLines) {
    core::log::warnf(kTarget, "chart integrity: {} more such lines not named", total - kNamedOffChartLines);
  }
  return total;
}

}  // namespace morvinta::storage
