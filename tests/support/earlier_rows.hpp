#pragma once
// Rows as earlier builds stored them, and what the start of this build makes
// of them.
#include "storage-sqlite/pool.hpp"

namespace morvinta::harness {

// Runs the scripts that give every booking the name of its currency (132,
// then 134) once more, as the first start of this build does on a file of an
// earlier build: bookings of the base stored under "EUR" (or no name) take
// the name of the base their company's books were kept in.
void upgrade_booking_currency_names(storage::Pool& pool);

}  // namespace morvinta::harness
