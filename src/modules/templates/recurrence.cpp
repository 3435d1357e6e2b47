/*
 * Steps a due date by days for weekly and by calendar months otherwise.
 */
#include "modules/templates/recurrence.hpp"

#include <algorithm>

namespace morvinta::templates {

core::Date advance_recurrence_date(const core::Date& base, std::string_view interval,
                                   std::optional<std::int32_t> recurring_day) {
  if (interval == "weekly") return base.add_days(7);
  const unsigned step = interval == "quarterly" ? 3 : interval == "yearly" ? 12 : 1;
  int year = base.year();
  unsigned month = base.month() + step;
  // One subtraction is enough, as step is at most 12: November plus 3 gives 14, so February.
  if (month > 12) {
    month -= 12;
    ++year;
  }
  // Without recurring_day a shortened day sticks: 31 January gives 28 February, then 28 March.
  const std::int32_t wanted = std::clamp<std::int32_t>(recurring_day.value_or(static_cast<std::int32_t>(base.day())), 1, 31);
  for (auto day = static_cast<unsigned>(wanted); day >= 1; --day) {
    if (const auto date = core::Date::from_ymd(year, month, day)) return *date;
  }
  return base.add_days(30);
}

}  // namespace morvinta::templates
