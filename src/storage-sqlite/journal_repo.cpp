/*
 * Reads and writes the rows of the journals table, turning them into core::Journal values and
 * back. Calls on a Pool borrow a connection for themselves; calls on a Lease run on the caller's
 * connection and leave committing to the caller. The Pool forms of get and insert hand on to the
 * Lease forms, so each of these statements stands in one place.
 */
#include "storage-sqlite/journal_repo.hpp"

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/code_fields.hpp"
#include "storage-sqlite/rows.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::storage {

namespace {

// Shared by the INSERT and the UPDATE, so both must number their parameters alike: ?1 and ?2 the
// key, ?3 the description, ?4 the type. The order in which the SQL text uses them does not matter.
void bind_journal(SQLite::Statement& stmt, const core::Journal& j) {
  stmt.bind(1, j.company_id);
  stmt.bind(2, j.id);
  stmt.bind(3, j.description);
  stmt.bind(4, std::string(core::to_text(j.journal_type)));
}

}  // namespace

std::optional<core::Journal> get_journal(Pool& pool, std::string_view company_id, std::string_view journal_id) {
  auto lease = with_storage_errors([&] { return pool.acquire(); });
  return get_journal(lease, company_id, journal_id);
}

std::optional<core::Journal> get_journal(Lease& lease, std::string_view company_id, std::string_view journal_id) {
  return with_storage_errors([&]() -> std::optional<core::Journal> {
    CachedQuery q(lease, "SELECT * FROM journals WHERE company_id = ?1 AND id = ?2");
    q->bind(1, std::string(company_id));
    q->bind(2, std::string(journal_id));
    if (!q->executeStep()) return std::nullopt;
    return row_to_journal(*q);
  });
}

std::vector<core::Journal> list_journals(Pool& pool, std::string_view company_id) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    CachedQuery q(lease, "SELECT * FROM journals WHERE company_id = ?1 ORDER BY id");
    q->bind(1, std::string(company_id));
    return read_all(*q, row_to_journal);
  });
}

void insert_journal(Pool& pool, const core::Journal& journal) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    insert_journal(lease, journal);
    tx.commit();
  });
}


void insert_journal(Lease& lease, const core::Journal& journal) {
  // Checked before the statement is taken, so an unfit id never reaches the table; under the Pool
  // form the throw also skips tx.commit().
  core::refuse_unfit_identifier("Journal ID", journal.id);
  with_storage_errors([&] {
    CachedQuery q(lease, "INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, ?2, ?3, ?4)");
    bind_journal(*q, journal);
    q->exec();
  });
}

void update_journal(Pool& pool, const core::Journal& journal) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    CachedQuery q(lease, "UPDATE journals SET description = ?3, journal_type = ?4 WHERE company_id = ?1 AND id = ?2");
    bind_journal(*q, journal);
    q->exec();
    tx.commit();
  });
}

void delete_journal(Pool& pool, std::string_view company_id, std::string_view journal_id) {
  const auto bookings = delete_unless_referenced(
      pool, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND journal_id = ?2",
      "DELETE FROM journals WHERE company_id = ?1 AND id = ?2", company_id, journal_id);
  // A count above zero means the journal was kept: 3 bookings on BANK give "Cannot delete journal
  // 'BANK': 3 transactions exist". Zero returns quietly.
  if (bookings > 0) {
    throw core::ApiError::validation(
        fmt::format("Cannot delete journal '{}': {} transactions exist", journal_id, bookings));
  }
}

}  // namespace morvinta::storage
