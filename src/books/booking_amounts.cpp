#include "books/booking_amounts.hpp"

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/iso_codes.hpp"
#include "core/text.hpp"

namespace morvinta::books {

void refuse_unfit_currency_amounts(const core::Transaction& booking) {
  const std::string currency = booking.currency.value_or("EUR");
  if (!core::is_currency_code(currency)) {
    const auto meant = core::currency_code_of(currency);
    throw core::ApiError::validation(
        meant ? fmt::format("Currency '{}' must be written as the ISO 4217 code '{}'", core::excerpt(currency), *meant)
              : fmt::format("Currency '{}' is not an ISO 4217 currency code", core::excerpt(currency)));
  }
  const auto digits = static_cast<std::uint32_t>(core::currency_minor_digits(currency));
  for (const auto& line : booking.lines) {
    if (line.amount.normalized().scale() > digits) {
      throw core::ApiError::validation(fmt::format("Line {} amount {} has more decimals than {} has ({})",
                                                   line.line_nr, line.amount.to_string(), currency, digits));
    }
  }
}

}  // namespace morvinta::books
