#include "modules/annual_report/amounts.hpp"

#include <algorithm>
#include <cctype>

#include "core/api_error.hpp"
#include "core/text.hpp"

namespace morvinta::annual_report {

core::Date parse_date_text(std::string_view text) {
  // The shared date reader skips blanks before each number; a request's date
  // must be written without them.
  const bool blank = std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
  if (!blank) {
    if (const auto date = core::Date::try_parse(text)) return *date;
  }
  throw core::ApiError::validation("Invalid date: " + std::string(text));
}

void parse_decimal_text(std::string_view text, std::string_view field) {
  if (!core::Decimal::try_parse(text)) {
    throw core::ApiError::validation("Invalid decimal for '" + std::string(field) + "': " + std::string(text));
  }
}

core::Decimal parse_amount_or_zero(std::string_view text) {
  return core::Decimal::try_parse(core::trim_unicode(text)).value_or(core::Decimal());
}

}  // namespace morvinta::annual_report
