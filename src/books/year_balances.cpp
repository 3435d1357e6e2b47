#include "books/year_balances.hpp"

#include "books/account_totals.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::books {

std::vector<std::int64_t> all_closing_bookings(storage::Lease& lease, const std::string& company) {
  // The marks are "year_end_closing:<year>" (year_marks.hpp); a mark whose
  // booking went away, or moved to another year, leaves nothing out.
  storage::CachedQuery q(lease,
                         "SELECT s.value FROM sequences s JOIN transactions t ON t.company_id = s.company_id "
                         "AND t.id = s.value WHERE s.company_id = ?1 AND s.name LIKE 'year\\_end\\_closing:%' "
                         "ESCAPE '\\' AND CAST(substr(s.name, 18) AS INTEGER) = t.fiscal_year");
  q->bind(1, company);
  std::vector<std::int64_t> out;
  while (q->executeStep()) out.push_back(q->getColumn(0).getInt64());
  return out;
}

YearBalances account_balances_by_year(storage::Lease& lease, const std::string& company,
                                      const std::vector<std::int32_t>& years,
                                      const std::optional<std::vector<std::string>>& accounts) {
  YearBalances out;
  if (years.empty() || (accounts && accounts->empty())) return out;
  TotalsFilter filter;
  filter.fiscal_years = years;
  filter.accounts = accounts;
  filter.per_year = true;
  filter.left_out = all_closing_bookings(lease, company);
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
