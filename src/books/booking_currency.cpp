#include "books/booking_currency.hpp"

#include <algorithm>

namespace morvinta::books {

std::string currency_of(const core::Transaction& stored) {
  return stored.currency && !stored.currency->empty() ? *stored.currency : std::string("EUR");
}

bool is_converted(const core::Transaction& booking) {
  return booking.exchange_rate.has_value() ||
         std::any_of(booking.lines.begin(), booking.lines.end(),
                     [](const core::TransactionLine& l) { return l.base_amount.has_value(); });
}

std::string converted_line_sql(std::string_view booking, std::string_view line) {
  const std::string t(booking), l(line);
  return "(COALESCE(" + t + ".exchange_rate, '') <> '' OR " + l + ".base_amount IS NOT NULL)";
}

}  // namespace morvinta::books
