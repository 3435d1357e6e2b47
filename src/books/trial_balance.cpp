#include "books/trial_balance.hpp"

#include "storage-sqlite/statement.hpp"

namespace morvinta::books {

std::vector<storage::AccountBalance> trial_balance(storage::Lease& lease, const std::string& company,
                                                   std::int32_t fiscal_year) {
  std::vector<storage::AccountBalance> out;
  // Summed here, not in SQL: SQLite would add the decimal texts as doubles.
  storage::CachedQuery q(lease,
                         "SELECT a.id, a.description, a.account_type, l.debit_credit, COALESCE(l.base_amount, "
                         "l.amount) FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND "
                         "t.id = l.transaction_id JOIN ledger_accounts a ON a.company_id = l.company_id AND a.id = "
                         "l.account_id WHERE l.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 "
                         "ORDER BY a.id");
  q->bind(1, company);
  q->bind(2, fiscal_year);
  while (q->executeStep()) {
    const std::string id = q->getColumn(0).getString();
    if (out.empty() || out.back().account_id != id) {
      storage::AccountBalance b;
      b.account_id = id;
      b.description = q->getColumn(1).getString();
      b.account_type =
          q->getColumn(2).getString() == "ProfitLoss" ? core::AccountType::ProfitLoss : core::AccountType::Balance;
      out.push_back(std::move(b));
    }
    const auto amount = core::Decimal::try_parse(q->getColumn(4).getString()).value_or(core::Decimal());
    auto& b = out.back();
    if (q->getColumn(3).getString() == "Debit") {
      b.debit += amount;
    } else {
      b.credit += amount;
    }
    b.balance = b.debit - b.credit;
  }
  return out;
}

}  // namespace morvinta::books
