#pragma once
// Net balances (debit positive) per ledger account and fiscal year, for
// figures that set years side by side, each year as its trial balance gives
// it: a balance-sheet account with the year's start (year_opening.hpp) and
// its movements, a profit-and-loss account with the year's movements, the
// results of the years a year carries on the capital account. One grouped
// account_totals query over the posted bookings of the years from the
// latest opening up to the last year asked, each year's closing booking left
// out (account_totals.hpp) so that closing a year changes none of them.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// account id -> fiscal year -> net balance.
using YearBalances = std::unordered_map<std::string, std::unordered_map<std::int32_t, core::Decimal>>;

// With `accounts` every listed account gets every listed year (zero where it
// has no balance), and an empty list reads nothing; without it only accounts
// with a balance or a line in a year appear in that year. A few look-ups and
// one grouped query, however many years and accounts.
// REQUIRES: the caller's lease, in one read transaction where several reads
// must see one moment. Throws SQLite::Exception.
YearBalances account_balances_by_year(storage::Lease& lease, const std::string& company,
                                      const std::vector<std::int32_t>& years,
                                      const std::optional<std::vector<std::string>>& accounts);

}  // namespace morvinta::books
