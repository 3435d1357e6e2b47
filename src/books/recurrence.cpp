/*
 * Computes the next run date by calendar arithmetic alone, with no storage and no state between
 * calls.
 */
#include "books/recurrence.hpp"

#include <algorithm>

namespace morvinta::books {

core::Date advance_recurrence_date(core::Date date, std::string_view interval, std::optional<std::int32_t> day_of_month) {
  if (interval == "weekly") return date.add_days(7);
  const int months = interval == "quarterly" ? 3 : interval == "yearly" ? 12 : 1;
  // Counting from the first keeps a long month from spilling over: 31 January monthly gives 1
  // February, then min(31, 28) = 28 in a common year.
  const core::Date first = date.first_of_month().add_months(months);
  const auto wanted = static_cast<unsigned>(std::clamp<std::int32_t>(day_of_month.value_or(date.day()), 1, 31));
  const unsigned day = std::min(wanted, core::days_in_month(first.year(), first.month()));
  if (auto d = core::Date::from_ymd(first.year(), first.month(), day)) return *d;
  return date.add_days(30);
}

}  // namespace morvinta::books
