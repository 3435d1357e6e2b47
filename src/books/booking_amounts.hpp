#pragma once
// What every stored booking's currency and amounts must be: a currency the
// standards know, and amounts in it with no more places than it has (EUR
// 2, JPY 0), as invoices and audit files carry them. Pure; no database.
#include "core/bookkeeping.hpp"

namespace morvinta::books {

// Validation, naming the value, when the booking's currency is no ISO 4217
// code in upper case or a line's amount has more places than the currency
// (euro when absent) has minor digits. Trailing zeros do not count: 12.500
// is 12.50.
void refuse_unfit_currency_amounts(const core::Transaction& booking);

}  // namespace morvinta::books
