/*
 * Sums posted transaction lines per account in SQL, then folds those sums in memory into one
 * capital movement per stakeholder. The stakeholders are read first, because their linked accounts
 * form the list that limits the single grouped read, and the year's overrides are matched to them
 * by id. Of the two functions that report per stakeholder, one receives the result to divide from
 * its caller and the other derives it from the profit-and-loss lines. Both use the same loaders
 * and the same netting, so a change to these moves both outputs.
 */
#include "modules/annual_report/report_capital.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "books/account_totals.hpp"
#include "modules/annual_report/report_data.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::annual_report {

namespace {

using core::Decimal;

// The two sides stay apart because the opening lines are netted into one balance while the year's
// debits and credits are reported separately.
struct AccountSums {
  Decimal opening_debit, opening_credit, debit, credit;
};

// One grouped read of the lines on the accounts listed (a JSON array), the
// year's closing bookings left out.
std::map<std::string, AccountSums> account_sums(storage::Lease& lease, const std::string& company,
                                                const std::string& accounts_json, std::int32_t year) {
  // The LEFT JOIN keeps lines whose transaction has no matching journal; their journal type is
  // NULL, so only period 0 makes them opening lines. The account list travels as one JSON
  // parameter, so the statement text does not depend on how many accounts there are. The
  // closing-booking condition refers to ?1 as well and relies on the company being bound there.
  storage::CachedQuery q(
      lease,
      "SELECT tl.account_id, CASE WHEN t.period_number = 0 OR j.journal_type = 'Opening' THEN 1 ELSE 0 END AS opening, "
      "tl.debit_credit, decimal_sum(COALESCE(tl.base_amount, tl.amount)) "
      "FROM transaction_lines tl JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
      "LEFT JOIN journals j ON tl.company_id = j.company_id AND t.journal_id = j.id "
      "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 "
      "AND tl.account_id IN (SELECT value FROM json_each(?3)) AND " + books::not_a_closing_booking_sql("t", "?1") +
      " GROUP BY tl.account_id, opening, tl.debit_credit");
  q->bind(1, company);
  q->bind(2, year);
  q->bind(3, accounts_json);
  std::map<std::string, AccountSums> out;
  while (q->executeStep()) {
    // An account yields up to four rows, opening or not times debit or credit, which all land in
    // the same entry.
    auto& sums = out[q->getColumn(0).getString()];
    const bool opening = q->getColumn(1).getInt() != 0;
    const std::string side = q->getColumn(2).getString();
    const Decimal amount = decimal_or_zero(q->getColumn(3).getString());
    if (side == "Debit") (opening ? sums.opening_debit : sums.debit) += amount;
    if (side == "Credit") (opening ? sums.opening_credit : sums.credit) += amount;
  }
  return out;
}

// Nets the sums of one set of accounts, which may be a subset of those in the map.
CapitalMovements combine(const std::map<std::string, AccountSums>& sums, const std::vector<std::string>& accounts) {
  AccountSums total;
  std::set<std::string> seen;
  for (const auto& a : accounts) {
    // An id listed twice, such as one account linked as both capital and current account, would
    // otherwise double its amounts.
    if (!seen.insert(a).second) continue;
    const auto it = sums.find(a);
    // An account without lines in the year has no entry and adds nothing.
    if (it == sums.end()) continue;
    total.opening_debit += it->second.opening_debit;
    total.opening_credit += it->second.opening_credit;
    total.debit += it->second.debit;
    total.credit += it->second.credit;
  }
  // Capital is a credit balance: opening credits of 1000 and debits of 200 give 800, and a
  // negative figure means a net debit.
  return CapitalMovements{total.opening_credit - total.opening_debit, total.debit, total.credit};
}

struct Stakeholder {
  std::string id, name, role, share_pct;
  std::optional<std::string> capital_account_id, current_account_id, interest_rate_pct;
  // Empty when neither account is linked, which callers check for. The same id can appear twice
  // here; combine() drops the repeat.
  std::vector<std::string> accounts() const {
    std::vector<std::string> out;
    if (capital_account_id) out.push_back(*capital_account_id);
    if (current_account_id) out.push_back(*current_account_id);
    return out;
  }
};

std::optional<std::string> optional_text(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getString();
}

std::vector<Stakeholder> load_stakeholders(storage::Lease& lease, const std::string& company) {
  // The column order must match the field order of Stakeholder, which is filled by position below.
  // The sort order here is also the order of the stakeholders in the output.
  storage::CachedQuery q(lease,
                         "SELECT id, name, role, share_pct, capital_account_id, current_account_id, interest_rate_pct "
                         "FROM stakeholders WHERE company_id = ?1 ORDER BY sort_order, name");
  q->bind(1, company);
  std::vector<Stakeholder> out;
  while (q->executeStep()) {
    out.push_back(Stakeholder{q->getColumn(0).getString(), q->getColumn(1).getString(), q->getColumn(2).getString(),
                              q->getColumn(3).getString(), optional_text(q->getColumn(4)),
                              optional_text(q->getColumn(5)), optional_text(q->getColumn(6))});
  }
  return out;
}

// An override replaces the share and the interest together, for one stakeholder in one year.
struct Override {
  Decimal share_pct, fixed_interest;
};

std::map<std::string, Override> load_overrides(storage::Lease& lease, const std::string& company, std::int32_t year) {
  storage::CachedQuery q(lease,
                         "SELECT stakeholder_id, share_pct, fixed_interest_amount FROM partner_profit_shares "
                         "WHERE company_id = ?1 AND fiscal_year = ?2");
  q->bind(1, company);
  q->bind(2, year);
  std::map<std::string, Override> out;
  while (q->executeStep()) {
    out[q->getColumn(0).getString()] =
        Override{decimal_or_zero(q->getColumn(1).getString()), decimal_or_zero(q->getColumn(2).getString())};
  }
  return out;
}

// Every stakeholder's accounts, for one grouped read of all of them.
std::string all_accounts_json(const std::vector<Stakeholder>& stakeholders) {
  // Stakeholders may share an account: the list only serves as a membership test in the query, so
  // a repeated id does not double its sums.
  Json list = Json::array();
  for (const auto& s : stakeholders) {
    for (const auto& a : s.accounts()) list.push_back(a);
  }
  return list.dump();
}

Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

CapitalMovements capital_account_movements(storage::Lease& lease, const std::string& company,
                                           const std::vector<std::string>& account_ids, std::int32_t fiscal_year) {
  Json list = Json::array();
  for (const auto& a : account_ids) list.push_back(a);
  // An empty account list matches no lines and gives zero movements.
  return combine(account_sums(lease, company, list.dump(), fiscal_year), account_ids);
}

Json build_stakeholder_mutations(storage::Lease& lease, const Decimal& result, const std::string& company,
                                 std::int32_t fiscal_year) {
  const auto stakeholders = load_stakeholders(lease, company);
  Json out = Json::array();
  if (stakeholders.empty()) return out;
  const auto overrides = load_overrides(lease, company, fiscal_year);
  const auto sums = account_sums(lease, company, all_accounts_json(stakeholders), fiscal_year);
  for (const auto& s : stakeholders) {
    const auto over = overrides.find(s.id);
    // The presence of a row decides, not its amounts: an override with zero interest means no
    // interest, even if the stakeholder has a rate.
    const bool has_override = over != overrides.end();
    const Decimal share = has_override ? over->second.share_pct : decimal_or_zero(s.share_pct);
    const Decimal rate = s.interest_rate_pct ? decimal_or_zero(*s.interest_rate_pct) : Decimal();
    const auto accounts = s.accounts();
    // A stakeholder without linked accounts stays in the block with zero movements and still
    // receives a share of the result.
    const CapitalMovements m = accounts.empty() ? CapitalMovements{} : combine(sums, accounts);
    // Without an override, interest runs over the opening balance only, so deposits during the
    // year do not count: 10000 at 4 percent gives 400. A negative opening balance gives negative
    // interest.
    const Decimal interest =
        has_override ? over->second.fixed_interest : (m.opening_balance * rate / Decimal(100)).round_dp(2);
    // Each share is rounded on its own, so the shares together can differ from the result by
    // cents.
    const Decimal share_of_result = (result * share / Decimal(100)).round_dp(2);
    // For example, 10000 opening + 500 deposits - 2000 withdrawals + 400 interest + 3000 share
    // gives 11900.
    const Decimal closing = m.opening_balance + m.year_credits - m.year_debits + interest + share_of_result;
    out.push_back(Json{{"id", s.id},
                       {"name", s.name},
                       {"role", s.role},
                       {"share_pct", share.to_string()},
                       {"capital_account_id", optional_json(s.capital_account_id)},
                       {"current_account_id", optional_json(s.current_account_id)},
                       {"interest_rate_pct", s.interest_rate_pct.value_or("0")},
                       {"capital_mutation", Json{{"opening_balance", amount_text(m.opening_balance)},
                                                 {"withdrawals", amount_text(m.year_debits)},
                                                 {"deposits", amount_text(m.year_credits)},
                                                 {"interest", amount_text(interest)},
                                                 {"share_of_result", amount_text(share_of_result)},
                                                 {"closing_balance", amount_text(closing)}}}});
  }
  return out;
}

Json compute_capital_mutations(storage::Lease& lease, const std::string& company, std::int32_t fiscal_year) {
  Decimal debit, credit;
  {
    // The test for a NULL journal type is needed because comparing NULL with 'Opening' is never
    // true, which would drop the lines without a journal.
    storage::CachedQuery q(
        lease,
        "SELECT tl.debit_credit, decimal_sum(COALESCE(tl.base_amount, tl.amount)) "
        "FROM transaction_lines tl JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
        "JOIN ledger_accounts la ON tl.company_id = la.company_id AND tl.account_id = la.id "
        "LEFT JOIN journals j ON tl.company_id = j.company_id AND t.journal_id = j.id "
        "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND la.account_type = 'ProfitLoss' "
        "AND t.period_number <> 0 AND (j.journal_type IS NULL OR j.journal_type <> 'Opening') "
        "AND " + books::not_a_closing_booking_sql("t", "?1") + " GROUP BY tl.debit_credit");
    q->bind(1, company);
    q->bind(2, fiscal_year);
    while (q->executeStep()) {
      const std::string side = q->getColumn(0).getString();
      const Decimal amount = decimal_or_zero(q->getColumn(1).getString());
      if (side == "Debit") debit += amount;
      if (side == "Credit") credit += amount;
    }
  }
  // Income stands on the credit side: 5000 credit against 3000 debit is a profit of 2000. A loss
  // is negative and lowers the closing balances through the shares.
  const Decimal net_result = credit - debit;
  const auto stakeholders = load_stakeholders(lease, company);
  const auto overrides = load_overrides(lease, company, fiscal_year);
  // Without stakeholders the read is skipped, and the net result is still returned with an empty
  // partner list.
  const auto sums = stakeholders.empty() ? std::map<std::string, AccountSums>{}
                                         : account_sums(lease, company, all_accounts_json(stakeholders), fiscal_year);
  Json partners = Json::array();
  for (const auto& s : stakeholders) {
    const auto over = overrides.find(s.id);
    const bool has_override = over != overrides.end();
    const Decimal share = has_override ? over->second.share_pct : decimal_or_zero(s.share_pct);
    const Decimal interest = has_override ? over->second.fixed_interest : Decimal();
    Json entry{{"stakeholder_id", s.id}, {"name", s.name}, {"role", s.role}, {"share_pct", share.to_string()}};
    const auto accounts = s.accounts();
    // Such an entry carries an error text and no balances, so a reader must look for it before
    // using the amounts. The other partners are still computed, and the share of this one is not
    // spread over them.
    if (accounts.empty()) {
      entry["error"] = "geen kapitaal- of rekening-courantrekening gekoppeld";
      partners.push_back(std::move(entry));
      continue;
    }
    const CapitalMovements m = combine(sums, accounts);
    // A result of 2000 at 25 percent gives 500.
    const Decimal profit_share = net_result * (share / Decimal(100));
    const Decimal closing = m.opening_balance + m.year_credits - m.year_debits + interest + profit_share;
    entry["account_ids"] = accounts;
    entry["opening_balance"] = amount_text(m.opening_balance);
    entry["withdrawals"] = amount_text(m.year_debits);
    entry["contributions"] = amount_text(m.year_credits);
    entry["interest_allowance"] = amount_text(interest);
    entry["profit_share_amount"] = amount_text(profit_share);
    entry["closing_balance"] = amount_text(closing);
    partners.push_back(std::move(entry));
  }
  return Json{{"fiscal_year", fiscal_year}, {"net_result", net_result.to_string()}, {"partners", std::move(partners)}};
}

}  // namespace morvinta::annual_report
