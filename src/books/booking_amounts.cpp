/*
 * Checks a booking's currency code, then the decimal places of its line amounts, then those of its
 * base amounts, and throws at the first that does not fit. Both public overloads run the same
 * check; a stored booking, when given, excuses values it already holds.
 */
#include "books/booking_amounts.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/iso_codes.hpp"
#include "core/text.hpp"

namespace morvinta::books {

namespace {

constexpr std::uint32_t kBasePlaces = 2;

void refuse_unfit(const core::Transaction& booking, const core::Transaction* stored) {
  const std::string currency = booking.currency.value_or("EUR");
  if (!core::is_currency_code(currency)) {
    const auto meant = core::currency_code_of(currency);
    throw core::ApiError::validation(
        meant ? fmt::format("Currency '{}' must be written as the ISO 4217 code '{}'", core::excerpt(currency), *meant)
              : fmt::format("Currency '{}' is not an ISO 4217 currency code", core::excerpt(currency)));
  }
  const auto digits = static_cast<std::uint32_t>(core::currency_minor_digits(currency));
  // Amounts are excused only while the currency stays the same: a stored 10.50 in EUR is refused
  // once the change names JPY, which has 0 places.
  const bool same_currency = stored && stored->currency.value_or("EUR") == currency;
  for (const auto& line : booking.lines) {
    // Trailing zeros go before the places are counted: 12.500 has scale 1 and fits EUR, 12.505 has
    // scale 3 and does not.
    if (line.amount.normalized().scale() > digits) {
      if (same_currency) {
        const auto kept = std::find_if(stored->lines.begin(), stored->lines.end(), [&](const core::TransactionLine& s) {
          return s.line_nr == line.line_nr && s.amount == line.amount;
        });
        if (kept != stored->lines.end()) continue;
      }
      throw core::ApiError::validation(fmt::format("Line {} amount {} has more decimals than {} has ({})",
                                                   line.line_nr, line.amount.to_string(), currency, digits));
    }
  }
  // Base amounts are kept in cents, as they are computed: a part of a cent
  // would show on the account and leave the year's audit file unwritable.
  for (const auto& line : booking.lines) {
    if (!line.base_amount || line.base_amount->normalized().scale() <= kBasePlaces) continue;
    if (stored) {
      // The booking's currency plays no part here, since a base amount is in the company's base
      // whatever the booking is in.
      const auto kept = std::find_if(stored->lines.begin(), stored->lines.end(), [&](const core::TransactionLine& s) {
        return s.line_nr == line.line_nr && s.base_amount && *s.base_amount == *line.base_amount;
      });
      if (kept != stored->lines.end()) continue;
    }
    throw core::ApiError::validation(fmt::format("Line {} base amount {} has more decimals than the base currency has ({})",
                                                 line.line_nr, line.base_amount->to_string(), kBasePlaces));
  }
}

}  // namespace

void refuse_unfit_currency_amounts(const core::Transaction& booking) { refuse_unfit(booking, nullptr); }

// The code is tested first, so minor digits are looked up only for a currency that passed.
bool fits_currency(const std::string& currency, const core::Decimal& amount) {
  return core::is_currency_code(currency) &&
         amount.normalized().scale() <= static_cast<std::uint32_t>(core::currency_minor_digits(currency));
}

void refuse_unfit_currency_amounts(const core::Transaction& booking, const core::Transaction& stored) {
  refuse_unfit(booking, &stored);
}

}  // namespace morvinta::books
