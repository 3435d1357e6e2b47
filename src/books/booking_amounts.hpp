#pragma once
// What every stored booking's currency and amounts must be: a currency the
// standards know, and amounts in it with no more places than it has (EUR
// 2, JPY 0), as invoices and audit files carry them. Pure; no database.
#include <string>

#include "core/bookkeeping.hpp"

namespace morvinta::books {

// Validation, naming the value, when the booking's currency is no ISO 4217
// code in upper case or a line's amount has more places than the currency
// (euro when absent) has minor digits. Trailing zeros do not count: 12.500
// is 12.50. A line's base amount is held to cents, the places every base
// amount is computed in.
void refuse_unfit_currency_amounts(const core::Transaction& booking);

// Whether a booking in `currency` can hold `amount`: the currency is an
// ISO 4217 code in upper case and the amount has no more places than it
// has minor digits (trailing zeros do not count).
bool fits_currency(const std::string& currency, const core::Decimal& amount);

// The same for a change of a stored booking: a line that keeps the amount
// and currency its stored line of that number has passes, so that a
// booking an earlier build stored with a part of a cent can still have its
// description or other lines changed; a new amount is held to the places.
void refuse_unfit_currency_amounts(const core::Transaction& booking, const core::Transaction& stored);

}  // namespace morvinta::books
