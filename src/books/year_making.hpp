#pragma once
// Making a fiscal year: its periods (storage::generate_fiscal_periods) and,
// in the same write, the bookings whose period a plan chose put where the
// plan of now puts them. A booking booked by its date alone into a year
// not yet made got the period the plan of that moment gave it (marked
// transactions.period_placed); the start month may have changed since, or
// a neighbouring year been made, so the year made may hold its date in
// another period, or not hold it at all. A booking whose writer named its
// year and period keeps them, whichever came first, the booking or the
// making.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "books/booking_dates.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// Whether the stored period `slot` is Closed. Reads only.
bool period_closed(storage::Lease& conn, const std::string& company, const PeriodSlot& slot);

// Stores booking `id` in `slot` (its year and period number), as a placing
// of it again does; the caller writes its audit row. REQUIRES: a write
// transaction on `conn`.
void put_booking_in(storage::Lease& conn, const std::string& company, std::int64_t id, const PeriodSlot& slot);

// One booking put in another period by the making of a year.
struct BookingPlacedAgain {
  std::int64_t id = 0;
  std::string date;
  PeriodSlot from, to;
};

// A booking of the year made dated outside its days, or named into a
// period number the year made lacks: stored so before, where its writer
// named the year; it stays.
struct BookingOutsideYear {
  std::int64_t id = 0;
  std::string date;
  PeriodSlot at;
};

struct YearMade {
  storage::FiscalYearGeneration generation;
  std::vector<BookingPlacedAgain> placed_again;  // by booking id
  std::vector<BookingOutsideYear> outside_year;  // by booking id, where the making made the year
};

// Makes `fiscal_year` from `start_month` and places again every booking
// (not an opening) whose period a plan chose and that no stored period
// held: each into the period PeriodPlacement gives its date now, a period
// of a year made or of a year not yet made, until the plan moves none (a
// plan depends on the stored periods alone, so one round places them all;
// the next finds nothing to move).
// Each move is an audit row "booking_placed_again" of entity
// "transaction". A booking whose writer named its year and period keeps
// them, also where the year made lacks their number (it is made by its
// plan; they are told in `outside_year`). Refused Validation "error.periods.booking_not_placed|year=Y&
// booking=ID&date=D&fiscal_year=FY&period_number=P&reason=.." naming the
// booking (FY/P where it lay), and the caller's transaction then writes
// nothing, where:
// - "outside": no period can take its date now;
// - "closed": its period would be a closed one;
// - "vat_filed": it would leave or enter a VAT return marked filed (its
//   period moved, or the days of its period did), and it holds a line that
//   a VAT return reads (books/return_lines.hpp);
// - "unsettled": the plan still moves it after every round.
// A making that makes nothing (the year stands whole) places nothing
// again. REQUIRES: a write transaction on `conn`.
YearMade make_fiscal_year(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year,
                          unsigned start_month, const std::optional<std::string>& user_id = std::nullopt);

}  // namespace morvinta::books
