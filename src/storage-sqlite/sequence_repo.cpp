/*
 * Draws booking numbers with an upsert that inserts 1 or adds 1 and returns the result. The pool
 * overload wraps the connection overload in its own transaction, so both count in the same way.
 */
#include "storage-sqlite/sequence_repo.hpp"

#include <SQLiteCpp/Transaction.h>

#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::storage {

std::int64_t next_sequence_value(Lease& conn, std::string_view company_id, std::string_view name) {
  return with_storage_errors([&] {
    // One statement draws the number and gives it back.
    CachedQuery bump(conn,
                     "INSERT INTO sequences (company_id, name, value) VALUES (?1, ?2, 1) "
                     "ON CONFLICT(company_id, name) DO UPDATE SET value = value + 1 RETURNING value");
    bump->bind(1, std::string(company_id));
    bump->bind(2, std::string(name));
    if (!bump->executeStep()) throw core::ApiError::storage("no rows returned by a query that expected to return at least one row");
    return bump->getColumn(0).getInt64();
  });
}

std::int64_t next_sequence_value(Pool& pool, std::string_view company_id) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    // IMMEDIATE takes the write lock before the draw. If the draw throws, the transaction is
    // destroyed uncommitted and rolls back, so no number is used up.
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    const auto value = next_sequence_value(lease, company_id, kTransactionSequence);
    tx.commit();
    return value;
  });
}

}  // namespace morvinta::storage
