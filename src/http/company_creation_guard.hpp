#pragma once
// A write into a company that a long write (an audit-file import) is still
// creating is refused until that write ends: taking it back after a failure
// or a kill removes the company whole, and would remove the write as well.
// Any request into a company being purged is refused until the purge ends.
#include <optional>
#include <string>

#include "http/http.hpp"
#include "storage-sqlite/company_creation.hpp"

namespace morvinta::http {

// 503 "error.storage_busy" with Retry-After, to a write while `company` is
// being created; none otherwise.
std::optional<Response> company_in_creation_refusal(const storage::CompanyClosure& closure, const std::string& company,
                                                    bool write);

// The same answer, to readers and writers alike, while a purge of `company`
// runs: it is closed from the transaction that begins the purge until the
// one that deletes its last row.
std::optional<Response> company_purge_refusal(const storage::CompanyClosure& closure, const std::string& company);

// The rules for `company` in one look-up: the purge refusal, else the
// creation refusal to a `write`, else, to a read, 404 NotFound ("Company")
// where the company does not exist (a write names it to the trigger that
// refuses its rows, or to the import that makes it). "default" is never closed (no import makes
// it, no purge takes it). Every other company is noted as the request's
// (storage::note_resolved_company), so that a purge begun after this look-up
// refuses the request's writes. REQUIRES: the caller's access to `company` is
// established; one without it is refused as for any other company, never
// told that this one is closed. Throws the database error.
std::optional<Response> company_closure_refusal(storage::Pool& pool, const std::string& company, bool write);

}  // namespace morvinta::http
