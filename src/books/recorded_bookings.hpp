#pragma once
// Many bookings of one request (a journal batch, an entry import) written in
// short transactions and kept in the record of unfinished long writes as
// they go, so that the request books all of them or none, across a kill as
// well: what a failure cuts short is taken back at once, what a kill cuts
// short at the next start, last booking first either way.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "storage-sqlite/long_write.hpp"

namespace morvinta::books {

class BookingLookups;

// Stores the booking of unit `index` and returns its number, or 0 when the
// unit is refused alone and stored nothing; `known`: the lookups of the
// transaction under way on `conn`, for its bookings to share
// (journal::post_dated_booking_alone). REQUIRES: as
// storage::LongWrite::write_next.
using BookUnit = std::function<std::int64_t(storage::Lease& conn, BookingLookups& known, std::size_t index)>;

// Units 0 to count - 1 in order, recorded under `kind` for `company_id`.
// When a transaction fails, every booking stored is taken back and the
// failure thrown. REQUIRES: as storage::write_in_short_transactions.
void book_units_in_short_transactions(storage::Pool& pool, std::string_view kind, const std::string& company_id,
                                      std::size_t count, const BookUnit& book);

// The undo of such a write (a storage::UndoStep): the bookings of its newest
// piece, last first, counted; none once the company the write booked into
// is gone (purged, perhaps made again under its id), whose bookings went
// with it.
bool take_back_recorded_bookings(storage::Lease& conn, const storage::UnfinishedWrite& write,
                                 std::size_t& taken_back);

}  // namespace morvinta::books
