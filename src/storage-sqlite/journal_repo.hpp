#pragma once
// The journals (day books) of each company (table journals). Bookings name
// their journal by id, without a foreign key.
#include <optional>
#include <string_view>
#include <vector>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

std::optional<core::Journal> get_journal(Pool& pool, std::string_view company_id, std::string_view journal_id);
// Ascending by id, compared byte by byte: 10, BANK, VERK.
std::vector<core::Journal> list_journals(Pool& pool, std::string_view company_id);
// Validation when the journal id is longer than 35 characters, which no audit file
// can carry.
void insert_journal(Pool& pool, const core::Journal& journal);
std::optional<core::Journal> get_journal(Lease& conn, std::string_view company_id, std::string_view journal_id);
// The same on a connection whose write transaction the caller holds.
void insert_journal(Lease& conn, const core::Journal& journal);
// Rewrites description and type; no matching row is no error.
void update_journal(Pool& pool, const core::Journal& journal);
// Refused with Validation "Cannot delete journal 'J': N transactions exist"
// while any booking (posted or not) uses the journal. The count and the
// delete run in one write transaction, so no booking can be written into
// the journal between them.
void delete_journal(Pool& pool, std::string_view company_id, std::string_view journal_id);

}  // namespace morvinta::storage
