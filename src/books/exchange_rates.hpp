#pragma once
// The installation's exchange rates: the one look-up that every reader of
// `exchange_rates` uses (booking, conversion, revaluation) and the one
// checked write that every writer uses (rate route, reference-rate fetch,
// CSV import). A row states that one unit of from_currency is worth `rate`
// units of to_currency on `date`; dates are "%Y-%m-%d" and order as text.
#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// A rate found for an ordered pair: the stored rate of that pair, or, when
// the pair has none, the stored rate of the reverse pair (`reversed`), which
// the caller inverts at its own precision. Always above zero.
struct PairRate {
  core::Decimal rate;
  bool reversed = false;
};

// The latest rate of (from, to) dated on or before `day`, else of (to,
// from). A stored rate that does not read as a decimal, or is not above
// zero, counts as missing, so nothing is ever valued at a rate of zero.
// No chaining through a third currency. Throws Storage.
std::optional<PairRate> find_pair_rate(storage::Lease& conn, std::string_view from, std::string_view to,
                                       std::string_view day);

// 1 / rate rounded to `places` (ties to even); none when the quotient leaves
// the decimal's range or rounds to zero.
std::optional<core::Decimal> inverted_rate(const core::Decimal& rate, unsigned places);

// Why a rate could not be stored: "error.currency.invalid_rate" for a rate
// text that is not a decimal above zero, "error.currency.invalid_date" for
// a date that is not exactly "%Y-%m-%d" of a real day; none when both pass.
std::optional<std::string> exchange_rate_fault(std::string_view rate, std::string_view date);

// How a rate of a pair and date that already exists gives way.
enum class RateReplace {
  NewRow,   // the old row goes and a new row (new id) takes its place
  InPlace,  // the row keeps its id and takes the new rate
};

// Stores one rate after exchange_rate_fault; throws Validation with that key
// (nothing written) or Storage. Codes are stored as given.
void save_exchange_rate(storage::Lease& conn, std::string_view from, std::string_view to, std::string_view rate,
                        std::string_view date, RateReplace replace = RateReplace::NewRow);

}  // namespace morvinta::books
