#include "modules/access/audit_chain.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "storage-sqlite/audit_log.hpp"

namespace morvinta::access {

namespace {

std::string text_or_empty(const SQLite::Column& c) { return c.isNull() ? std::string() : c.getString(); }

}  // namespace

AuditChainReport verify_audit_chain(storage::Pool& pool) {
  AuditChainReport report;
  auto lease = pool.acquire();
  SQLite::Transaction read(lease.db(), SQLite::TransactionBehavior::DEFERRED);
  SQLite::Statement q(lease.db(),
                      "SELECT id, company_id, user_id, action, entity_type, entity_id, details, timestamp, prev_hash, "
                      "row_hash FROM audit_log ORDER BY id");
  std::string expected_prev;
  while (q.executeStep()) {
    const auto row_hash = q.getColumn(9);
    if (row_hash.isNull() || row_hash.getString().empty()) {
      ++report.legacy_rows;
      continue;
    }
    const std::string stored = row_hash.getString();
    const std::string computed = storage::compute_audit_row_hash(
        expected_prev, text_or_empty(q.getColumn(1)), text_or_empty(q.getColumn(2)), text_or_empty(q.getColumn(3)),
        text_or_empty(q.getColumn(4)), text_or_empty(q.getColumn(5)), text_or_empty(q.getColumn(6)),
        text_or_empty(q.getColumn(7)));
    if (text_or_empty(q.getColumn(8)) != expected_prev || computed != stored) {
      report.ok = false;
      report.first_broken_id = q.getColumn(0).getInt64();
      break;
    }
    expected_prev = stored;
    ++report.chained_rows;
  }
  return report;
}

}  // namespace morvinta::access
