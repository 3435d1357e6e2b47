#pragma once
// Making a fiscal year: its periods (storage::generate_fiscal_periods) and,
// in the same write, the bookings placed while it was not made put where
// the plan of now puts them. A booking placed in a year not yet made was
// placed by the plan of that moment (PeriodPlacement); the start month may
// have changed since, or a neighbouring year been made, so the year made
// may hold its date in another period, or not hold it at all. Once a year
// is made, every booking dated in its days that had no stored period is in
// the period holding its date, and no booking that names it without a
// stored period is left there.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "books/booking_dates.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// One booking put in another period by the making of a year.
struct BookingPlacedAgain {
  std::int64_t id = 0;
  std::string date;
  PeriodSlot from, to;
};

struct YearMade {
  storage::FiscalYearGeneration generation;
  std::vector<BookingPlacedAgain> placed_again;  // by booking id
};

// Makes `fiscal_year` from `start_month` and places again every booking
// (not an opening) whose (year, period) had no stored period before, that
// names a year made here (the year and the years made anew) or is dated in
// the days of one: each into the period PeriodPlacement gives its date
// now, a period of a year made or of a year not yet made. Each move is an
// audit row "booking_placed_again" of entity "transaction". A booking whose
// date no period can take now, or whose period would be a closed one, is
// refused Validation "error.periods.booking_not_placed|year=Y&booking=ID&
// date=D&fiscal_year=FY&period_number=P&reason=.." (reason "closed" or
// "outside"); the caller's transaction then writes nothing. A making that
// makes nothing (the year stands whole) places nothing again.
// REQUIRES: a write transaction on `conn`.
YearMade make_fiscal_year(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year,
                          unsigned start_month, const std::optional<std::string>& user_id = std::nullopt);

}  // namespace morvinta::books
