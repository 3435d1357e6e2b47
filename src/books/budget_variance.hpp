#pragma once
// Budgets against posted bookings, per account and month of one fiscal year,
// and the accounts whose year-to-date actuals reach a share of their
// year-to-date budget. The actuals are one grouped query over the lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

struct VarianceAccount {
  std::string account_id;
  std::string description;  // "" when the company has no such ledger account
  // One per month of the fiscal year, its periods 1 to N: twelve, or more
  // in a year that covers more months (after its start month changed).
  std::vector<core::Decimal> budget{};
  std::vector<core::Decimal> actual{};
};

// Every account with a budget cell or a posted line in the year (month and
// period 1 to the year's months, fiscal_year_month_count; a cell of a month the year lacks does not
// count), ascending by account id in byte order. Budgets count as stored
// (an unreadable amount as 0); an actual is credit minus debit on accounts
// whose id begins with "8" (revenue), debit minus credit on all others, of
// the base-currency amount where a line has one; lines on ids that are no
// ledger account of the company do not count. `account` limits both to one
// account.
// REQUIRES: the caller's lease, one read transaction when both reads must
// see one moment. Throws SQLite::Exception.
std::vector<VarianceAccount> budget_variance(storage::Lease& lease, std::string_view company, std::int32_t year,
                                             const std::optional<std::string>& account);

struct BudgetAlertItem {
  std::string account_id;
  std::string description;
  core::Decimal budget;    // year to date, at most 2 places
  core::Decimal actual;    // year to date, at most 2 places
  core::Decimal pct_used;  // actual × 100 ÷ budget, at most 1 place
};

// The accounts whose year-to-date actual (months 1 to `through_month`,
// clamped into 1..the year's months) is at least `threshold` percent of a positive
// year-to-date budget, compared before rounding; highest pct_used first,
// equal ones in account order.
std::vector<BudgetAlertItem> over_budget(const std::vector<VarianceAccount>& table, unsigned through_month,
                                         const core::Decimal& threshold);

}  // namespace morvinta::books
