#pragma once
// Net balances (debit positive) per ledger account and fiscal year, for
// figures that set years side by side: one grouped account_totals query over
// the posted bookings of the years asked, each year's closing booking left
// out (account_totals.hpp) so that closing the year does not wipe its result.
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
// has no lines), and an empty list reads nothing; without it only accounts
// and years with lines appear. Two queries, however many years and accounts.
// Throws SQLite::Exception.
YearBalances account_balances_by_year(storage::Lease& lease, const std::string& company,
                                      const std::vector<std::int32_t>& years,
                                      const std::optional<std::vector<std::string>>& accounts);

}  // namespace morvinta::books
