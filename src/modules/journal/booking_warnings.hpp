#pragma once
// What the booking routes say about a booking they have just stored: the
// enabled booking checks' findings, VAT that no rate of its codes explains
// (its invoice would be refused), and a date that another period of its
// fiscal year holds. Every route that stores a booking a client named the
// year and period of answers with the same list.
#include <cstdint>
#include <vector>

#include "core/bookkeeping.hpp"
#include "modules/checks/booking_checks.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::journal {

// `booking` as stored under number `id`. Reads only.
std::vector<checks::Warning> stored_booking_warnings(storage::Pool& pool, const core::Transaction& booking,
                                                     std::int64_t id);

}  // namespace morvinta::journal
