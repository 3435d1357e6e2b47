#pragma once
// Where a booking's date lies among the company's fiscal periods: the
// periods that hold a range of days (a VAT month or quarter is the periods
// holding its days, whatever month the fiscal year starts in), the period
// a date is booked in, and the rule that a booking's date lies in its own
// fiscal year.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/bookkeeping.hpp"
#include "core/dates.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

struct PeriodSlot {
  std::int32_t fiscal_year = 0;
  std::int64_t period_number = 0;
  friend auto operator<=>(const PeriodSlot&, const PeriodSlot&) = default;
};

// The periods that hold a day of first..last, ascending: the company's
// stored periods (numbers 1 and up) that share a day with the range, and
// for each calendar month of it that no stored period touches, that month
// as (calendar year, month), the period a booking of its days is given
// when the company keeps no periods for it.
std::vector<PeriodSlot> periods_holding_days(storage::Lease& conn, std::string_view company_id,
                                             const core::Date& first, const core::Date& last);
// The slots as a JSON array of [fiscal_year, period_number] pairs, to bind
// for json_each.
std::string period_slots_json(const std::vector<PeriodSlot>& slots);

// The first and last day of quarter 1..4 of a calendar year.
std::pair<core::Date, core::Date> calendar_quarter_days(std::int32_t year, unsigned quarter);

// The stored period (number 1 and up) that holds `date`, the first by year
// and number where periods overlap; none when no stored period holds it.
std::optional<PeriodSlot> stored_period_holding(storage::Lease& conn, std::string_view company_id,
                                                const core::Date& date);

// A booking whose date another period of its own fiscal year holds: the
// period named and the one holding the date.
struct DateInOtherPeriod {
  std::int32_t fiscal_year = 0;
  std::int64_t period_number = 0;       // the booking's
  std::int64_t date_period_number = 0;  // the one holding its date
  std::string date;
};

// A booking (period 1 and up) whose fiscal year has stored periods must be
// dated within that year: else Validation
// "error.booking.date_outside_fiscal_year|date=D&fiscal_year=Y&year_start=..&year_end=..&date_fiscal_year=Z"
// (date_fiscal_year empty when no stored year holds the date). A date in
// another period of the same year is kept: the answer names that period.
// A year without periods has no known days: a booking in it is refused
// only when another year's stored period holds its date, or when its date
// lies before the first day of every stored period of the company (the
// year that holds it is made first); year_start and year_end are then
// empty. An opening (period 0) is not judged.
std::optional<DateInOtherPeriod> check_booking_date(storage::Lease& conn, const core::Transaction& booking);

// The fiscal years, numbered as a company whose years start in
// `start_month` numbers them, of those of `days` that no stored period
// holds: the years to make before bookings of those days can be placed by
// their dates.
std::set<std::int32_t> fiscal_years_of_unheld_days(storage::Lease& conn, std::string_view company_id,
                                                   const std::set<core::Date>& days, unsigned start_month);

// The fiscal year and period of a booking that names none of its own (the
// routes that date a booking themselves): the stored period that holds its
// date; else, for a company that keeps no periods, the year and period its
// start month (setting fiscal_year_start_month) gives the date; else the
// period that making the date's year now would give it, as
// storage::planned_fiscal_year lays it out (a year after the last stored
// one follows on from it, however many months that makes), and where that
// year cannot be made (stored periods that the start month does not lay
// out) the start month's year and period. A date before the company's
// first stored year, or in a stored year that holds no period of it, is
// refused Validation "error.booking.date_outside_fiscal_year|..." as
// check_booking_date refuses it, naming that year; but a date whose
// start-month year holds bookings and no periods (books kept before the
// periods were made) is laid out by its start month. Reads only.
PeriodSlot place_booking_date(storage::Lease& conn, std::string_view company_id, const core::Date& date);

// The stored period that holds `date` when it is Open, for what a draft
// proposes; none when no stored period holds it or the one that does is
// Closed.
std::optional<PeriodSlot> open_period_holding(storage::Lease& conn, std::string_view company_id,
                                              const core::Date& date);

// Gives a booking (not an opening) the fiscal year and period of the stored
// period that holds its date, when one does; else leaves them as they are.
void place_booking_by_date(storage::Lease& conn, core::Transaction& booking);

// The periods of a fiscal year, one per month: numbers 1 to N (N the
// number of its last stored period, at least twelve) with the short label
// of the month each holds ("jan" .. "dec"): the month its stored period
// starts in, else the calendar month of the number.
struct YearMonths {
  std::vector<std::string> labels;  // labels[i] names period i + 1
  std::size_t count() const { return labels.size(); }
};
YearMonths fiscal_year_months_of(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year);
// Their number alone: the number of the year's last stored period, at
// least twelve.
std::size_t fiscal_year_month_count(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year);

}  // namespace morvinta::books
