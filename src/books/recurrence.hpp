#pragma once
// The run dates of a recurring booking template.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/dates.hpp"

namespace morvinta::books {

// The next run after `date`: "weekly" 7 days on, "quarterly" 3 months,
// "yearly" 12 months, anything else 1 month. A month step lands on
// `day_of_month` when given, else on the date's own day (clamped to 1..31),
// stepped back to the month's last day where the month is shorter.
// Throws core::DateError past the supported years.
core::Date advance_recurrence_date(core::Date date, std::string_view interval, std::optional<std::int32_t> day_of_month);

}  // namespace morvinta::books
