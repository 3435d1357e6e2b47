/*
 * Turns the rows of year_totals into account balances, one for one and in the same order; the
 * choice of accounts and the sums are made there.
 */
#include "books/trial_balance.hpp"

#include "books/year_opening.hpp"

namespace morvinta::books {

std::vector<storage::AccountBalance> trial_balance(storage::Lease& lease, const std::string& company,
                                                   std::int32_t fiscal_year) {
  std::vector<storage::AccountBalance> out;
  for (const auto& row : year_totals(lease, company, fiscal_year)) {
    out.push_back(storage::AccountBalance{row.account_id, row.description, row.account_type, row.debit, row.credit,
                                          row.balance()});
  }
  return out;
}

}  // namespace morvinta::books
