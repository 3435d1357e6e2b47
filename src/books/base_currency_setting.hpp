#pragma once
// The keeper of a company's base currency: the unit of its books, which
// does not change while it holds bookings (books/booking_currency.hpp says
// how each booking keeps its own currency).
#include <string_view>

#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// Refuses setting base_currency of `company` to `base` where that changes
// the base of a company that holds bookings: the company's own for a
// company, and for "default" (the installation's) every company that takes
// the installation's, "default" among them. A value that changes no base
// (the one in force, also set as a company's own) is taken. Throws
// Validation naming the company, its base and the one asked for.
// REQUIRES: inside the write transaction that stores the setting.
void refuse_base_change_under_bookings(storage::Lease& conn, std::string_view company, std::string_view base);

}  // namespace morvinta::books
