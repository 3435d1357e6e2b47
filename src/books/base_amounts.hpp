#pragma once
// Amounts the booking routes compute before posting: base-currency amounts
// of a booking in a foreign currency, and the VAT contained in an amount
// that includes it. Exact decimal arithmetic throughout.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bookkeeping.hpp"
#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::journal {

// The base currency of a company's books (storage::company_base_currency):
// what a booking of it without a currency of its own is in.
std::string base_currency(storage::Pool& pool, std::string_view company_id);

// What one unit of `currency` is worth in `base` on `date` ("%Y-%m-%d"):
// the latest direct rate on or before it, else one over the latest inverse
// rate (8 places, half to even); none when neither is found. Throws Storage.
std::optional<core::Decimal> rate_to_base(storage::Pool& pool, std::string_view currency, std::string_view base,
                                          std::string_view date);

// `amount` × `rate` in the base currency: rounded to cents, half to even,
// and always written with two decimals (0 × 1.5 is 0.00, 2178 × 1.5 is
// 3267.00), as every amount of the base currency is kept. None when the
// product leaves the decimal range.
std::optional<core::Decimal> base_amount_of(const core::Decimal& amount, const core::Decimal& rate);

// Gives every line its amount in the base currency of the booking's company
// (storage::company_base_currency; books/booking_currency.hpp). A booking
// without a foreign currency loses currency, rate and base amounts (it is
// stored under the base's name); otherwise the
// rate is the one sent, else the latest direct rate on or before the date,
// else one over the latest inverse rate (8 places, half to even); a stored
// rate that does not read or is not above zero counts as none. A line
// that brings its own base amount keeps it; the others get base_amount_of; the cents that this rounding leaves
// between the two sides go on one computed line (settle_rounding), so the
// booking balances in the base currency too. Throws Validation
// "error.currency.rate_not_found|currency=C&date=D" when no rate is found.
void fill_base_amounts(storage::Pool& pool, core::Transaction& booking);

// Puts the difference between the base-currency sides (each line's base
// amount, else its amount) on one of the lines whose base amount was just
// computed (indexes in `computed`): the one with the largest amount, the
// first of equals. Only a difference that rounding explains (at most half
// a cent per computed line) is moved, and never so far that a base amount
// turns negative; any other stays for the balance check to refuse.
void settle_rounding(std::vector<core::TransactionLine>& lines, const std::vector<std::size_t>& computed);

// The VAT in `gross` at `rate` percent: gross × rate / (100 + rate),
// rounded to cents with ties to the even cent. None when the arithmetic
// leaves the decimal range.
std::optional<core::Decimal> vat_in_gross(const core::Decimal& gross, unsigned rate);

}  // namespace morvinta::journal
