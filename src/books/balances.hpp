#pragma once
// A year's balances per account and its result, as the close books them and
// the year status shows them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::periods {

// std::string orders by byte value: "0100" before "1000" before "10000".
using Balances = std::map<std::string, core::Decimal>;

// Debit minus credit per account of the given type at the end of the year:
// its start (year_opening.hpp) and its posted movements. The
// year's closing booking counts only when asked: the next year's opening
// carries the balances after it.
Balances account_balances(storage::Lease& lease, const std::string& company, std::int32_t year,
                          std::string_view type, bool with_closing_booking = false);

// Both kinds at once, from one reading of the year: what account_balances
// gives for "Balance" and for "ProfitLoss".
struct BalancesByType {
  Balances balance_sheet;
  Balances profit_loss;
};
BalancesByType account_balances_by_type(storage::Lease& lease, const std::string& company, std::int32_t year,
                                        bool with_closing_booking = false);

// The result of profit-and-loss balances: their negated sum (credit minus
// debit), positive for a profit.
core::Decimal result_of(const Balances& pl);

}  // namespace morvinta::periods
