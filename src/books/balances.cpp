#include "books/balances.hpp"

#include "storage-sqlite/statement.hpp"

namespace morvinta::periods {

Balances account_balances(storage::Lease& lease, const std::string& company, std::int32_t year,
                          std::string_view type, std::optional<std::int64_t> except) {
  Balances out;
  storage::CachedQuery q(
      lease,
      "SELECT tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
      "JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
      "JOIN ledger_accounts la ON tl.company_id = la.company_id AND tl.account_id = la.id "
      "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND la.account_type = ?3 "
      "AND (?4 = 0 OR t.id <> ?5)");
  q->bind(1, company);
  q->bind(2, year);
  q->bind(3, std::string(type));
  q->bind(4, except ? 1 : 0);
  q->bind(5, except.value_or(0));
  while (q->executeStep()) {
    const auto amount = core::Decimal::try_parse(q->getColumn(2).getString()).value_or(core::Decimal());
    auto& balance = out[q->getColumn(0).getString()];
    if (q->getColumn(1).getString() == "Debit") {
      balance += amount;
    } else {
      balance -= amount;
    }
  }
  return out;
}

core::Decimal result_of(const Balances& pl) {
  core::Decimal result;
  for (const auto& [account, balance] : pl) result -= balance;
  return result;
}

}  // namespace morvinta::periods
