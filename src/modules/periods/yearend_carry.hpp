#pragma once
// What the year-end close books at the edges of a year: the days it dates
// its bookings by, and the next year's opening, which after a close equals
// the closed year's closing balances account by account.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "books/balances.hpp"
#include "core/bookkeeping.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::periods {

core::TransactionLine booking_line(std::int64_t nr, std::string account, const core::Date& date, std::string text,
                                   core::Decimal amount, core::DebitCredit side);

// The last day of fiscal year Y and the period that holds it, where the
// closing booking is dated and filed.
struct YearEnd {
  std::uint8_t last_period = 12;
  core::Date last_day{};
};

// The edges of a year as the setting fiscal_year_start_month lays it out:
// Y ends on the last day of the month before the start month (December when
// it is January), and Y+1 begins on day 1 of the start month. Validation
// "error.invalid_date|..." naming the first day the calendar cannot hold,
// the last day of Y first.
YearEnd year_end_by_setting(std::int32_t year, unsigned start_month);
core::Date next_year_start_by_setting(std::int32_t year, unsigned start_month);

// The year's own periods decide where they exist: the end of its last
// period, the start of its first; else the setting's layout (`fallback`).
YearEnd year_end_of(storage::Lease& lease, const std::string& company, std::int32_t year, const YearEnd& fallback);
core::Date year_start_of(storage::Lease& lease, const std::string& company, std::int32_t year,
                         const core::Date& fallback);

// Period-0 bookings of `fiscal_year` that a hard approval rule holds out of
// the books (unposted while a hard request on them is pending), ascending.
std::vector<std::int64_t> held_opening_bookings(storage::Lease& lease, const std::string& company,
                                                std::int32_t fiscal_year);

// The balances the close of `year` carries: every balance-sheet account's
// balance at the end of the year, the year's result (credit minus debit of
// its profit-and-loss accounts) moved onto the capital account. Balances too
// small to carry (below 0.001) are gathered onto the capital account, so
// that they still sum to zero. The year's closing booking does not count:
// the result is the year's own, also when a reused closing booking holds an
// older one.
Balances closing_balances(storage::Lease& lease, const std::string& company, std::int32_t year,
                          const std::string& capital_account, const core::Decimal& result);
// The same from the year's balance-sheet balances read already
// (account_balances of "Balance").
Balances closing_balances(Balances balance_sheet, const std::string& capital_account, const core::Decimal& result);

struct OpeningCorrection {
  std::string account_id;
  core::DebitCredit side = core::DebitCredit::Debit;
  core::Decimal amount;
};

struct Carried {
  bool found_opening = false;     // posted period-0 bookings stood in the next year before
  bool opening_generated = false; // the close booked the whole opening
  std::vector<OpeningCorrection> corrections;  // what it booked onto an opening that differed
};

struct CarryRequest {
  std::string company;
  std::int32_t year = 0;
  std::string opening_journal;
  Balances closing;          // closing_balances of the year
  core::Date opening_date;   // the first day of the next year
};

// Makes the posted period-0 bookings of year + 1 equal `closing`, account by
// account: into an empty period 0 it books the opening whole, beside
// bookings that stand there (the close's own from before, typed, imported)
// it books the difference, when there is one, as a correction of its own.
// What it books carries the close's marks (year_marks.hpp).
// REQUIRES: inside the close's write transaction, no booking of that period
// 0 held for approval.
Carried carry_into_next_year(storage::Lease& lease, const CarryRequest& request);

// Whether the next year has posted period-0 bookings.
bool has_posted_opening(storage::Lease& lease, const std::string& company, std::int32_t fiscal_year);

}  // namespace morvinta::periods
