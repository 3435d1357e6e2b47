#pragma once
// Rows as earlier builds stored them, and what the start of this build makes
// of them.
#include "storage-sqlite/pool.hpp"

namespace morvinta::harness {

// Runs the script that gives every booking the name of its currency (132)
// once more, as the first start of this build does on a file of an earlier
// build: bookings of the base stored under "EUR" (or no name) take the name
// of their company's base currency.
void upgrade_booking_currency_names(storage::Pool& pool);

}  // namespace morvinta::harness
