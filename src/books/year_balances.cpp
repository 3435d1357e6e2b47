#include "books/year_balances.hpp"

#include "books/account_totals.hpp"

namespace morvinta::books {

YearBalances account_balances_by_year(storage::Lease& lease, const std::string& company,
                                      const std::vector<std::int32_t>& years,
                                      const std::optional<std::vector<std::string>>& accounts) {
  YearBalances out;
  if (years.empty() || (accounts && accounts->empty())) return out;
  TotalsFilter filter;
  filter.fiscal_years = years;
  filter.accounts = accounts;
  filter.per_year = true;
  for (const auto& row : account_totals(lease, company, filter)) {
    out[row.account_id][row.fiscal_year] = row.balance();
  }
  if (accounts) {
    for (const auto& account : *accounts) {
      auto& per_year = out[account];
      for (const auto year : years) per_year.try_emplace(year, core::Decimal());
    }
  }
  return out;
}

}  // namespace morvinta::books
