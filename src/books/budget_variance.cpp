/*
 * Builds one row per account with a budget and an actual for each month of a fiscal year, then
 * picks the accounts that have used up a given share of their budget. budget_variance fills a map
 * from two queries, budgets first and posted lines second, and adds the descriptions last.
 * over_budget touches no database: it works on the finished table, so both vectors of a row must
 * have the same length and at least one month.
 */
#include "books/budget_variance.hpp"

#include <algorithm>
#include <map>

#include "books/account_totals.hpp"
#include "books/booking_dates.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::books {

namespace {

using core::Decimal;

// Text that does not parse counts as zero, for budget cells and summed sides alike, so one bad
// amount does not stop the whole table.
Decimal decimal_or_zero(const std::string& text) { return Decimal::try_parse(text).value_or(Decimal{}); }

// Amounts are summed per side in SQL (exactly, decimal_sum) and signed here;
// white space around a stored amount is not part of it.
constexpr const char* kActuals =
    "SELECT tl.account_id, t.period_number, "
    "decimal_sum(CASE WHEN tl.debit_credit = 'Debit' THEN trim(COALESCE(tl.base_amount, tl.amount), "
    "' ' || char(9, 10, 11, 12, 13)) END), "
    "decimal_sum(CASE WHEN tl.debit_credit = 'Credit' THEN trim(COALESCE(tl.base_amount, tl.amount), "
    "' ' || char(9, 10, 11, 12, 13)) END) "
    "FROM transaction_lines tl "
    "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id "
    "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND t.period_number BETWEEN 1 AND ?4";

}  // namespace

std::vector<VarianceAccount> budget_variance(storage::Lease& lease, std::string_view company, std::int32_t year,
                                             const std::optional<std::string>& account) {
  // This one number sizes both vectors of each row and limits the months taken from both queries,
  // which keeps the indexing below in range.
  const std::size_t months = fiscal_year_month_count(lease, company, year);
  std::map<std::string, VarianceAccount> table;  // byte order of the ids
  auto row_of = [&](const std::string& id) -> VarianceAccount& {
    // Whichever query meets an account first creates its row with zeros in all months, so an
    // account with only a budget still has actuals, and the reverse.
    auto [it, added] = table.try_emplace(id);
    if (added) {
      it->second.account_id = id;
      it->second.budget.resize(months);
      it->second.actual.resize(months);
    }
    return it->second;
  };
  const std::string filter = account ? " AND account_id = ?3" : "";
  {
    storage::CachedQuery q(lease, "SELECT account_id, month, amount FROM budgets WHERE company_id = ?1 AND "
                                  "fiscal_year = ?2" + filter);
    q->bind(1, std::string(company));
    q->bind(2, year);
    if (account) q->bind(3, *account);
    while (q->executeStep()) {
      const std::int64_t month = q->getColumn(1).getInt64();
      // The check also guards the index month - 1: in a year of twelve months, a cell for month 13
      // would land past the end of the vector.
      if (month < 1 || month > static_cast<std::int64_t>(months)) continue;  // a month the year lacks
      row_of(q->getColumn(0).getString()).budget[month - 1] = decimal_or_zero(q->getColumn(2).getString());
    }
  }
  {
    // The year-end closing booking, in the last period, is no actual figure.
    storage::CachedQuery q(lease, std::string(kActuals) + " AND " + not_a_closing_booking_sql("t", "?1") +
                                      (account ? " AND tl.account_id = ?3" : "") +
                                      " GROUP BY tl.account_id, t.period_number");
    q->bind(1, std::string(company));
    q->bind(2, year);
    if (account) q->bind(3, *account);
    // BETWEEN 1 AND ?4 does in SQL what the month check does for budgets, so the loop below can
    // index without one. It also leaves out period 0, the opening.
    q->bind(4, static_cast<std::int64_t>(months));
    while (q->executeStep()) {
      const std::string id = q->getColumn(0).getString();
      const std::int64_t month = q->getColumn(1).getInt64();
      const Decimal debit = decimal_or_zero(q->getColumn(2).getString());
      const Decimal credit = decimal_or_zero(q->getColumn(3).getString());
      // The sign makes normal use positive on both sides: account 8000 with credit 1200 and debit
      // 200 gives 1000, and account 4000 with debit 1200 and credit 200 gives 1000 too.
      const bool revenue = !id.empty() && id.front() == '8';
      auto& cell = row_of(id).actual[month - 1];
      cell += revenue ? credit - debit : debit - credit;
    }
  }
  // One pass over the chart fills all descriptions; accounts without a row are skipped, and a row
  // whose id the chart lacks keeps its empty description.
  if (!table.empty()) {
    storage::CachedQuery q(lease, "SELECT id, description FROM ledger_accounts WHERE company_id = ?1");
    q->bind(1, std::string(company));
    while (q->executeStep()) {
      const auto it = table.find(q->getColumn(0).getString());
      if (it != table.end()) it->second.description = q->getColumn(1).getString();
    }
  }
  std::vector<VarianceAccount> out;
  out.reserve(table.size());
  for (auto& entry : table) out.push_back(std::move(entry.second));
  return out;
}

std::vector<BudgetAlertItem> over_budget(const std::vector<VarianceAccount>& table, unsigned through_month,
                                         const Decimal& threshold) {
  std::vector<BudgetAlertItem> out;
  for (const auto& account : table) {
    Decimal budget;
    Decimal actual;
    // A through_month of 0 counts as 1, and 15 in a year of twelve months counts as 12. std::clamp
    // needs its upper bound to be no less than 1, hence no row may have an empty budget.
    const std::size_t last = std::clamp<std::size_t>(through_month, 1, account.budget.size());
    for (std::size_t m = 0; m < last; ++m) {
      budget += account.budget[m];
      actual += account.actual[m];
    }
    // A share of a zero or negative budget means nothing, and skipping it here also keeps the
    // division below from dividing by zero.
    if (!budget.is_positive()) continue;
    const Decimal pct = actual * Decimal(100) / budget;
    // The unrounded share is compared: with a threshold of 80, a share of 79.96 stays out although
    // it would be shown as 80.0.
    if (pct < threshold) continue;
    out.push_back({account.account_id, account.description, budget.round_dp(2), actual.round_dp(2), pct.round_dp(1)});
  }
  // The sort sees the rounded shares, so 95.04 and 95.01 are both 95.0 and keep the order of the
  // table, which the stable sort preserves.
  std::stable_sort(out.begin(), out.end(),
                   [](const BudgetAlertItem& a, const BudgetAlertItem& b) { return a.pct_used > b.pct_used; });
  return out;
}

}  // namespace morvinta::books
