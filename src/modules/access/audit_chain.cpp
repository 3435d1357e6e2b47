#include "modules/access/audit_chain.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <optional>
#include <string>

#include "storage-sqlite/audit_log.hpp"

namespace morvinta::access {

namespace {

std::string text_or_empty(const SQLite::Column& c) { return c.isNull() ? std::string() : c.getString(); }

}  // namespace

AuditChainReport verify_audit_chain(storage::Pool& pool) {
  AuditChainReport report;
  auto lease = pool.acquire();
  // One read transaction: the head and the rows are one snapshot.
  SQLite::Transaction read(lease.db(), SQLite::TransactionBehavior::DEFERRED);
  // The last chained row as the appends left it; none when no row was
  // chained (or the head is missing, which no append leaves).
  std::optional<std::int64_t> head_id;
  std::string head_hash;
  {
    SQLite::Statement head(lease.db(), "SELECT last_id, last_hash FROM audit_chain_head WHERE id = 1");
    if (head.executeStep() && !head.getColumn(0).isNull()) {
      head_id = head.getColumn(0).getInt64();
      head_hash = text_or_empty(head.getColumn(1));
    }
  }
  SQLite::Statement q(lease.db(),
                      "SELECT id, company_id, user_id, action, entity_type, entity_id, details, timestamp, prev_hash, "
                      "row_hash FROM audit_log ORDER BY id");
  const auto broken_at = [&report](std::int64_t id) {
    report.ok = false;
    report.first_broken_id = id;
    return report;
  };
  std::string expected_prev;
  std::optional<std::int64_t> last_id;
  std::optional<std::int64_t> previous_id;  // of any row, chained or not
  while (q.executeStep()) {
    const std::int64_t id = q.getColumn(0).getInt64();
    const std::int64_t follows = previous_id.value_or(0) + 1;
    previous_id = id;
    const auto row_hash = q.getColumn(9);
    if (row_hash.isNull() || row_hash.getString().empty()) {
      // Rows from before the chain began are legacy rows; once it has begun,
      // every row added is a link, and one without a hash was forged or
      // had its hash removed.
      if (last_id) return broken_at(id);
      ++report.legacy_rows;
      continue;
    }
    // Ids are never used twice, and an append that fails takes its id back
    // with it: a chained row whose id does not follow the row before it
    // (or 1, the first of the table) comes after removed rows, also where it
    // was chained to what the removal left.
    if (id != follows) return broken_at(id);
    // A chained row past the head was not added by an append.
    if (!head_id || id > *head_id) return broken_at(id);
    const std::string stored = row_hash.getString();
    const std::string computed = storage::compute_audit_row_hash(
        expected_prev, text_or_empty(q.getColumn(1)), text_or_empty(q.getColumn(2)), text_or_empty(q.getColumn(3)),
        text_or_empty(q.getColumn(4)), text_or_empty(q.getColumn(5)), text_or_empty(q.getColumn(6)),
        text_or_empty(q.getColumn(7)));
    if (text_or_empty(q.getColumn(8)) != expected_prev || computed != stored) return broken_at(id);
    expected_prev = stored;
    last_id = id;
    ++report.chained_rows;
  }
  // The walk must end at the head: rows removed from the end of the chain
  // (or the last row's hash removed) leave it short, reported at the head's
  // row.
  if (head_id && (last_id != head_id || expected_prev != head_hash)) return broken_at(*head_id);
  return report;
}

}  // namespace morvinta::access
