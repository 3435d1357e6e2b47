/*
 * Stores one journal row for a company in a single statement, so a caller need not look first
 * whether the journal is there.
 */
#include "books/system_journals.hpp"

#include <string>

#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::books {

void ensure_system_journal(storage::Lease& lease, std::string_view company_id, std::string_view journal_id,
                           const SystemJournal& journal) {
  storage::with_storage_errors([&] {
    // OR IGNORE skips a row that would break a uniqueness rule, so a stored description and type
    // are not overwritten.
    storage::CachedQuery q(lease,
                           "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                           "VALUES (?1, ?2, ?3, ?4)");
    q->bind(1, std::string(company_id));
    q->bind(2, std::string(journal_id));
    q->bind(3, std::string(journal.description));
    q->bind(4, std::string(journal.journal_type));
    q->exec();
  });
}

}  // namespace morvinta::books
