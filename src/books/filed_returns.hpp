#pragma once
// Whether a booking that moves leaves or enters a VAT return marked filed
// (vat_return_status): what a making and a change of the start month may
// not do, since a filed return counts what it counted.
#include <optional>
#include <string>
#include <string_view>

#include "books/return_days.hpp"
#include "core/dates.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// The return marked filed that a booking counted in the returns of a
// period beginning on `before`, and now in those of one beginning on
// `after`, leaves or enters (months first, then quarters, then the year);
// none when it stays in the same returns or none of them is filed. A
// period no return holds (none) is in none. Reads only.
std::optional<ReturnPeriod> filed_return_crossed(storage::Lease& conn, std::string_view company_id,
                                                 const std::optional<core::Date>& before,
                                                 const std::optional<core::Date>& after);

// "2028 quarter 1", "2028 month 3", "2028 year": a return as the refusals
// name it.
std::string return_text(const ReturnPeriod& r);

}  // namespace morvinta::books
