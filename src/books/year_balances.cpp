#include "books/year_balances.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "books/account_totals.hpp"
#include "books/capital_account.hpp"
#include "books/year_opening.hpp"
#include "storage-sqlite/settings.hpp"

namespace morvinta::books {

namespace {

using core::Decimal;

struct Balance {
  core::AccountType type = core::AccountType::Balance;
  Decimal net;
};

}  // namespace

YearBalances account_balances_by_year(storage::Lease& lease, const std::string& company,
                                      const std::vector<std::int32_t>& years,
                                      const std::optional<std::vector<std::string>>& accounts) {
  YearBalances out;
  if (years.empty() || (accounts && accounts->empty())) return out;
  const auto [low, high] = std::minmax_element(years.begin(), years.end());
  const std::int32_t first_asked = *low, last = *high;
  const std::set<std::int32_t> asked(years.begin(), years.end());

  // The years read: from the opening the first year asked rests on (else
  // the first year of the books) to the last asked; each year with an
  // opening of its own starts from it, every other from the year before.
  std::optional<std::int32_t> base = opening_year(lease, company, first_asked);
  if (!base) {
    if (const auto books = book_years(lease, company)) base = books->first;
  }
  std::set<std::int32_t> opened;
  if (base && *base <= last) {
    for (auto y = opening_year(lease, company, last); y && *y >= *base; y = opening_year(lease, company, *y - 1)) {
      opened.insert(*y);
      if (*y == *base) break;
    }
  }
  const std::string capital = capital_account(lease, company).account;
  const std::optional<std::set<std::string>> wanted =
      accounts ? std::optional(std::set<std::string>(accounts->begin(), accounts->end())) : std::nullopt;

  std::map<std::int32_t, std::vector<AccountTotal>> rows_of;
  if (base && *base <= last) {
    TotalsFilter filter;
    for (std::int32_t y = std::min(*base, first_asked); y <= last; ++y) filter.fiscal_years.push_back(y);
    filter.per_year = true;
    // The capital account takes every result carried: then every account
    // is read, else only those asked.
    if (accounts && !wanted->contains(capital)) filter.accounts = accounts;
    for (auto& row : account_totals(lease, company, filter)) rows_of[row.fiscal_year].push_back(std::move(row));
  }

  std::map<std::string, Balance> end;  // at the end of the year before
  for (std::int32_t y = base ? std::min(*base, first_asked) : first_asked; y <= last; ++y) {
    std::map<std::string, Balance> now;
    if (!opened.contains(y)) {
      Decimal result;
      for (const auto& [id, b] : end) {
        if (b.type == core::AccountType::ProfitLoss) {
          result += b.net;
        } else if (!b.net.is_zero()) {
          now[id] = b;
        }
      }
      if (!result.is_zero()) now[capital].net += result;
    }
    std::set<std::string> with_lines;
    for (const auto& row : rows_of[y]) {
      auto& b = now[row.account_id];
      b.type = row.account_type;
      b.net += row.balance();
      with_lines.insert(row.account_id);
    }
    if (asked.contains(y)) {
      for (const auto& [id, b] : now) {
        if (wanted && !wanted->contains(id)) continue;
        if (b.net.is_zero() && !with_lines.contains(id)) continue;
        out[id][y] = b.net;
      }
    }
    end = std::move(now);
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
