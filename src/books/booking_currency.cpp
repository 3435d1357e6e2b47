/*
 * Tells which currency a stored booking is in and whether it was converted, and decides whether a
 * change of it still needs its base amounts filled in.
 */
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

bool keep_booking_currency(const core::Transaction& stored, core::Transaction& change) {
  const bool same_currency = !change.currency || change.currency->empty() || *change.currency == currency_of(stored);
  if (!same_currency) return true;
  if (!is_converted(stored)) {
    // Without a name, fill_base_amounts takes the booking as one of the base, even where the base
    // set now differs from the stored name.
    if (!is_converted(change)) change.currency.reset();
    return true;
  }
  // Another rate, no named currency or one line without a base amount is enough to have the change
  // filled again.
  const bool as_stored =
      change.currency && change.exchange_rate == stored.exchange_rate &&
      std::all_of(change.lines.begin(), change.lines.end(), [](const auto& l) { return l.base_amount.has_value(); });
  return !as_stored;
}

std::string converted_line_sql(std::string_view booking, std::string_view line) {
  const std::string t(booking), l(line);
  return "(COALESCE(" + t + ".exchange_rate, '') <> '' OR " + l + ".base_amount IS NOT NULL)";
}

}  // namespace morvinta::books
