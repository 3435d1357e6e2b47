#pragma once
// Which bookings an import of an audit file wrote into a company, keyed by
// the file's SHA-256, so that importing the same file again can be refused
// (it would double every booking) or can replace exactly those bookings.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bookkeeping.hpp"
#include "core/file_range.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::xaf {

// The booking numbers an import wrote: one write transaction numbers its
// bookings one after another.
struct ImportedRange {
  std::int64_t first_id = 0, last_id = 0;
};

// SHA-256 of the file's bytes as hexadecimal text. Storage when unreadable.
std::string audit_file_digest(const core::FileRange& file);

// The range an earlier import of the file with this digest wrote, while at
// least one of those bookings is still there.
std::optional<ImportedRange> earlier_import(storage::Lease& lease, const std::string& company,
                                            const std::string& digest);

// The bookings still in the range (id, fiscal year, period and date only),
// for the period lock to judge before they are deleted.
std::vector<core::Transaction> bookings_in(storage::Lease& lease, const std::string& company,
                                           const ImportedRange& range);

// REQUIRES: the import's write transaction on `lease`.
void remember_import(storage::Lease& lease, const std::string& company, const std::string& digest,
                     const ImportedRange& range);

}  // namespace morvinta::xaf
