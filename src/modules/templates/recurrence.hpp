#pragma once
// The next due date of a recurring booking template.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/dates.hpp"

namespace morvinta::templates {

// "weekly" adds 7 days; "quarterly" 3 months, "yearly" 12 months, any other
// text one month. The day is `recurring_day` (clamped to 1..31) or the day
// of `base`, cut back to the last day of a shorter month. Always later than
// `base`. Throws core::DateError past the supported years.
core::Date advance_recurrence_date(const core::Date& base, std::string_view interval,
                                   std::optional<std::int32_t> recurring_day);

}  // namespace morvinta::templates
