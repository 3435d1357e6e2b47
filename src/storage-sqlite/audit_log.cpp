#include "storage-sqlite/audit_log.hpp"

#include <SQLiteCpp/Transaction.h>

#include "core/dates.hpp"
#include "core/digest.hpp"
#include "core/log.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::storage {

std::string compute_audit_row_hash(std::string_view prev_hash, std::string_view company_id,
                                   std::string_view user_id, std::string_view action, std::string_view entity_type,
                                   std::string_view entity_id, std::string_view details, std::string_view timestamp) {
  constexpr char kSeparator = '\x1e';
  std::string joined;
  for (const auto part : {prev_hash, company_id, user_id, action, entity_type, entity_id, details}) {
    joined.append(part);
    joined += kSeparator;
  }
  joined.append(timestamp);
  return core::sha256_hex(joined);
}

namespace {

// The hash of the last chained row of the whole table, the empty text when
// there is none. A row whose hash is the empty text is no link of the chain
// (written by some other hand), exactly as the verification counts it.
std::string last_chain_hash(Lease& lease) {
  CachedQuery q(lease,
                "SELECT row_hash FROM audit_log WHERE row_hash IS NOT NULL AND row_hash <> '' "
                "ORDER BY id DESC LIMIT 1");
  return q->executeStep() ? q->getColumn(0).getString() : std::string();
}

// Inserts `row` linked to `prev_hash`; returns its hash. Throws the database
// error (an unknown company, for one).
std::string insert_chained_row(Lease& lease, const AuditRow& row, const std::string& prev_hash) {
  std::string row_hash = compute_audit_row_hash(prev_hash, row.company_id, row.user_id.value_or(""), row.action,
                                                row.entity_type, row.entity_id, row.details.value_or(""),
                                                row.timestamp);
  CachedQuery q(lease,
                "INSERT INTO audit_log (company_id, user_id, action, entity_type, entity_id, details, timestamp, "
                "prev_hash, row_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  q->bind(1, row.company_id);
  bind_optional(*q, 2, row.user_id);
  q->bind(3, row.action);
  q->bind(4, row.entity_type);
  q->bind(5, row.entity_id);
  bind_optional(*q, 6, row.details);
  q->bind(7, row.timestamp);
  q->bind(8, prev_hash);
  q->bind(9, row_hash);
  q->exec();
  return row_hash;
}

void append_chained_row(Lease& lease, const AuditRow& row) {
  std::string prev_hash;
  try {
    prev_hash = last_chain_hash(lease);
  } catch (const std::exception& e) {
    // Chaining to the empty text here would break the chain for good; the
    // event is dropped instead.
    core::log::warnf("morvinta::audit", "audit row not written: the last chain hash could not be read: {}", e.what());
    return;
  }
  insert_chained_row(lease, row, prev_hash);
}

AuditRow make_row(std::string_view company_id, const std::optional<std::string>& user_id, std::string_view action,
                  std::string_view entity_type, std::string_view entity_id,
                  const std::optional<std::string>& details, std::string timestamp) {
  return AuditRow{std::string(company_id), user_id,  std::string(action), std::string(entity_type),
                  std::string(entity_id),  details,  std::move(timestamp)};
}

}  // namespace

std::size_t append_audit_rows(Lease& lease, const std::vector<AuditRow>& rows) {
  if (rows.empty()) return 0;
  SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
  std::string prev_hash = last_chain_hash(lease);
  std::size_t written = 0;
  for (const auto& row : rows) {
    // A row that fails (its company is gone) is undone alone.
    lease->exec("SAVEPOINT audit_row");
    try {
      prev_hash = insert_chained_row(lease, row, prev_hash);
      lease->exec("RELEASE audit_row");
      ++written;
    } catch (const std::exception& e) {
      lease->exec("ROLLBACK TO audit_row");
      lease->exec("RELEASE audit_row");
      core::log::debugf("morvinta::audit", "audit row for company {} not written: {}", row.company_id, e.what());
    }
  }
  tx.commit();
  return written;
}

void append_audit_log_in(Lease& lease, std::string_view company_id, const std::optional<std::string>& user_id,
                         std::string_view action, std::string_view entity_type, std::string_view entity_id,
                         const std::optional<std::string>& details) {
  append_chained_row(lease, make_row(company_id, user_id, action, entity_type, entity_id, details,
                                     core::format_sqlite_utc(core::now())));
}

void append_audit_log(Pool& pool, std::string_view company_id, const std::optional<std::string>& user_id,
                      std::string_view action, std::string_view entity_type, std::string_view entity_id,
                      const std::optional<std::string>& details) noexcept {
  try {
    // Taken before waiting for the lock: the moment the event was reported.
    const std::string timestamp = core::format_sqlite_utc(core::now());
    auto lease = pool.acquire();
    // Rolls back on any failure below, also of the commit, so the connection
    // never returns to the pool inside a transaction.
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    append_chained_row(lease, make_row(company_id, user_id, action, entity_type, entity_id, details, timestamp));
    tx.commit();
  } catch (...) {
    // Recording never fails the caller.
  }
}

void record_audit_event(Pool& pool, std::string_view company_id, std::string_view action,
                        std::string_view entity_type, std::string_view entity_id,
                        const std::optional<std::string>& details) noexcept {
  append_audit_log(pool, company_id, std::nullopt, action, entity_type, entity_id, details);
}

}  // namespace morvinta::storage
