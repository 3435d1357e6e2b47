#pragma once
// The one keeper of the days a VAT return names and of the bookings that
// count in it. A return is a calendar month (1..12), a calendar quarter
// (1..4) or a calendar year: vat_return_status keys it by that year and
// number, whatever month the company's fiscal year starts in. Its bookings
// are those of the periods that lie in its days: the stored ones, and for
// a day no stored period holds the period a booking of it is placed in
// (books/booking_dates.hpp), so a year not yet made counts by the days
// making it would give.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "books/booking_dates.hpp"
#include "core/dates.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

enum class ReturnKind { Month, Quarter, Year };

struct ReturnPeriod {
  std::int32_t year = 0;
  ReturnKind kind = ReturnKind::Quarter;
  unsigned number = 1;  // month 1..12, quarter 1..4, the year 1
  friend auto operator<=>(const ReturnPeriod&, const ReturnPeriod&) = default;
};

// The first and last day the return names. A number outside its kind's
// range is Validation "error.invalid_quarter|quarter=N" (a quarter) or
// "error.invalid_month|month=N" (a month).
std::pair<core::Date, core::Date> return_days(const ReturnPeriod& period);

// The periods that lie in first..last: those whose first day it holds (no
// period runs over more than one calendar month, so a month's periods are
// those that begin in it), stored or, for days no stored period holds, in
// the period that PeriodPlacement gives them (the one a booking of that day
// is placed in, for a year not yet made too). Ascending.
std::vector<PeriodSlot> stored_periods_in(storage::Lease& conn, std::string_view company_id, const core::Date& first,
                                          const core::Date& last);

// The same for a return.
std::vector<PeriodSlot> stored_periods_of_return(storage::Lease& conn, std::string_view company_id,
                                                 const ReturnPeriod& period);

// The SQL condition "booking `t` lies in one of the slots", the slots bound
// as period_slots_json() to `param`.
std::string in_period_slots_sql(std::string_view t, std::string_view param);

// The months and the quarters whose days the stored periods of a fiscal
// year lie in: the returns that together cover the year. Empty for a year
// without stored periods.
struct YearReturns {
  std::set<ReturnPeriod> months;
  std::set<ReturnPeriod> quarters;
};
YearReturns returns_of_fiscal_year(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year);

// The return of `kind` that holds `day`.
ReturnPeriod return_holding(const core::Date& day, ReturnKind kind);

}  // namespace morvinta::books
