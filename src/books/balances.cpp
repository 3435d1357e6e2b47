/*
 * Reduces a year's account totals to balances keyed by account id, for one account type or split
 * in two, and nets a set of them into a result.
 */
#include "books/balances.hpp"

#include "books/year_opening.hpp"

namespace morvinta::periods {

Balances account_balances(storage::Lease& lease, const std::string& company, std::int32_t year,
                          std::string_view type, bool with_closing_booking) {
  books::TotalsFilter filter;
  filter.account_type = core::account_type_from_text(type);
  // Text that names no type must stop here, since an empty account_type filters nothing and would
  // return every account.
  if (!filter.account_type) return {};
  filter.with_closing_bookings = with_closing_booking;
  Balances out;
  for (const auto& row : books::year_totals(lease, company, year, filter)) out.emplace(row.account_id, row.balance());
  return out;
}

BalancesByType account_balances_by_type(storage::Lease& lease, const std::string& company, std::int32_t year,
                                        bool with_closing_booking) {
  books::TotalsFilter filter;
  filter.with_closing_bookings = with_closing_booking;
  BalancesByType out;
  for (const auto& row : books::year_totals(lease, company, year, filter)) {
    auto& kind = row.account_type == core::AccountType::ProfitLoss ? out.profit_loss : out.balance_sheet;
    kind.emplace(row.account_id, row.balance());
  }
  return out;
}

core::Decimal result_of(const Balances& pl) {
  core::Decimal result;
  // Balances are debit less credit, so the sign flips: revenue at -100 and costs at 60 give 0 +
  // 100 - 60 = 40, a profit.
  for (const auto& [account, balance] : pl) result -= balance;
  return result;
}

}  // namespace morvinta::periods
