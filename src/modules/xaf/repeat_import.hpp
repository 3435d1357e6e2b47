#pragma once
// Which bookings the imports of audit files wrote into a company, so that a
// later file holding the same bookings is recognised whatever else differs
// (its creation date, its layout, an opening-balance section left out) and
// refused, or replaces exactly what the earlier imports wrote.
//
// A booking is recognised by its key: the company and fiscal year of the
// file's header, and the booking's journal, own number, date and lines
// (account, side, amount). Each import keeps the keys of its bookings. Files imported before the keys were kept are
// still recognised by their SHA-256, as they were then.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bookkeeping.hpp"
#include "core/file_range.hpp"
#include "modules/xaf/audit_file.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::xaf {

// What identifies a booking within its file; booking_key adds the header,
// as a file's bookings are read before its header is known.
using BookingDigest = std::array<char, 16>;
BookingDigest booking_digest(const ParsedTransaction& booking);
using BookingKey = std::array<char, 16>;
BookingKey booking_key(const std::string& company_ident, std::int32_t fiscal_year, const BookingDigest& digest);

// The earlier imports that wrote any of a file's bookings.
struct EarlierImports {
  std::vector<std::string> import_ids;
  // The booking numbers of a file imported before the keys were kept.
  std::optional<std::pair<std::int64_t, std::int64_t>> legacy_range;
  std::int64_t first_id = 0, last_id = 0;  // of all their bookings still there
  bool any() const { return !import_ids.empty() || legacy_range.has_value(); }
};

// The earlier imports into the company that wrote any of the bookings
// whose keys are given (sorted), while some of their bookings are still
// there; and `file` by its SHA-256 among the imports remembered that way.
// REQUIRES: `lease` inside a transaction, so that the look-ups see one state.
EarlierImports earlier_imports(storage::Lease& lease, const std::string& company, const std::vector<BookingKey>& keys,
                               const core::FileRange& file);

// The bookings the earlier imports wrote that are still there (id, fiscal
// year, period and date only), for the period lock to judge before they go.
std::vector<core::Transaction> bookings_of(storage::Lease& lease, const std::string& company,
                                           const EarlierImports& earlier);

// A fresh identity for one import's bookings.
std::string new_import_id();

// REQUIRES (both): the import's write transaction on `lease`.
void remember_booking(storage::Lease& lease, const std::string& company, std::int64_t transaction_id,
                      const std::string& import_id, const std::string& file_nr);
// The keys of the bookings the import wrote (sorted), kept in one row: a
// key per booking in an index of its own would cost the import more than
// its bookings do.
void remember_import(storage::Lease& lease, const std::string& company, const std::string& import_id,
                     const std::vector<BookingKey>& keys);
// Forgets the imports whose bookings an overwrite replaces.
void forget_imports(storage::Lease& lease, const std::string& company, const EarlierImports& earlier);

// The import's bookings still there, at most `limit`, newest first (an
// import stores them in the order of their numbers): for taking them back
// in short transactions, last first.
std::vector<std::int64_t> bookings_of_import(storage::Lease& lease, const std::string& company,
                                             const std::string& import_id, std::size_t limit);

}  // namespace morvinta::xaf
