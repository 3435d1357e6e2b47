/*
 * Turns a VAT return into its calendar days and those days into period slots, and finds the return
 * that a day falls in. The slot lookups pass through return_days, which refuses a bad quarter or
 * month number before the database is read. In the other direction, returns_of_fiscal_year feeds
 * the start date of each stored period to return_holding and gathers the results in sets.
 */
#include "books/return_days.hpp"

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::books {

std::pair<core::Date, core::Date> return_days(const ReturnPeriod& period) {
  unsigned first_month = 1;
  unsigned last_month = 12;
  if (period.kind == ReturnKind::Quarter) {
    if (period.number < 1 || period.number > 4) {
      throw core::ApiError::validation(fmt::format("error.invalid_quarter|quarter={}", period.number));
    }
    // Quarter 2 runs from month 3 * 2 - 2 = 4 to month 3 * 2 = 6.
    first_month = 3 * period.number - 2;
    last_month = 3 * period.number;
  } else if (period.kind == ReturnKind::Month) {
    if (period.number < 1 || period.number > 12) {
      throw core::ApiError::validation(fmt::format("error.invalid_month|month={}", period.number));
    }
    first_month = last_month = period.number;
  }
  // Both dates are built on day 1, which exists in every month; end_of_month then finds the real
  // last day, leap years included.
  const auto first = core::Date::from_ymd(period.year, first_month, 1);
  const auto last = core::Date::from_ymd(period.year, last_month, 1);
  if (!first || !last) {
    throw core::ApiError::validation(
        fmt::format("error.invalid_date|year={}&month={}&day=1", period.year, first ? last_month : first_month));
  }
  return {*first, last->end_of_month()};
}

std::vector<PeriodSlot> stored_periods_in(storage::Lease& conn, std::string_view company_id, const core::Date& first,
                                          const core::Date& last) {
  return storage::with_storage_errors([&] { return PeriodPlacement(conn, company_id).beginning_in(first, last); });
}

std::vector<PeriodSlot> stored_periods_of_return(storage::Lease& conn, std::string_view company_id,
                                                 const ReturnPeriod& period) {
  const auto [first, last] = return_days(period);
  return stored_periods_in(conn, company_id, first, last);
}

// Both arguments are pasted into the SQL as they stand, so they must be an alias and a
// placeholder, not data. The alias must not be `s`, which the subquery takes for itself. Each slot
// is a JSON array with the fiscal year first and the period number second.
std::string in_period_slots_sql(std::string_view t, std::string_view param) {
  const std::string a(t), p(param);
  return "EXISTS (SELECT 1 FROM json_each(" + p + ") s WHERE json_extract(s.value, '$[0]') = " + a +
         ".fiscal_year AND json_extract(s.value, '$[1]') = " + a + ".period_number)";
}

ReturnPeriod return_holding(const core::Date& day, ReturnKind kind) {
  const unsigned month = day.month();
  switch (kind) {
    case ReturnKind::Month:
      return {day.year(), kind, month};
    case ReturnKind::Quarter:
      // Integer division groups the months by three: March gives 5 / 3 = 1, April 6 / 3 = 2.
      return {day.year(), kind, (month + 2) / 3};
    case ReturnKind::Year:
      break;
  }
  return {day.year(), ReturnKind::Year, 1};
}

YearReturns returns_of_fiscal_year(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year) {
  return storage::with_storage_errors([&] {
    // Period 0 is left out by the query, so it adds no return.
    storage::CachedQuery q(conn,
                           "SELECT start_date FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 "
                           "AND period_number >= 1");
    q->bind(1, std::string(company_id));
    q->bind(2, fiscal_year);
    YearReturns out;
    while (q->executeStep()) {
      const auto first = core::Date::try_parse(q->getColumn(0).getString());
      if (!first) continue;
      // The sets merge duplicates: periods starting in July, August and September give three
      // months but one quarter. The key is the calendar year of the start date, so a fiscal year
      // may yield returns of two years.
      out.months.insert(return_holding(*first, ReturnKind::Month));
      out.quarters.insert(return_holding(*first, ReturnKind::Quarter));
    }
    return out;
  });
}

}  // namespace morvinta::books
