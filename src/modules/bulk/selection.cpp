/*
 * Turns a bulk filter into SQL and runs it, either for a sample with totals or for the list of
 * bookings to work on. Conditions are appended to a statement that already ends in the company
 * test, and each appended ? gets its value pushed at the same moment, so the text and the
 * parameter list must grow in step. The account condition is separate from the filter because it
 * depends on the action. The VAT helpers supply such conditions from pairs of old and new
 * accounts.
 */
#include "modules/bulk/selection.hpp"

#include <SQLiteCpp/Statement.h>

#include "core/api_error.hpp"
#include "storage-sqlite/settings.hpp"

namespace morvinta::bulk {

namespace {

// The LEFT JOIN keeps bookings whose fiscal period has no row; an inner join would hide them. The
// text ends in the company's ?, so the company must be the first parameter.
constexpr const char* kSelectedLines =
    " FROM transactions t JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "LEFT JOIN fiscal_periods p ON p.company_id = t.company_id AND p.fiscal_year = t.fiscal_year AND "
    "p.period_number = t.period_number WHERE t.company_id = ?";

std::int64_t int_or_zero(const SQLite::Column& column) {
  return column.isNull() ? 0 : column.getInt64();
}

}  // namespace

// SQLite numbers parameters from 1, so params[0] goes to the first ?.
void bind_texts(SQLite::Statement& statement, const std::vector<std::string>& params) {
  for (std::size_t i = 0; i < params.size(); ++i) statement.bind(static_cast<int>(i + 1), params[i]);
}

// Needs a statement in which transactions is aliased t. The filter's account_id is not handled
// here; callers pass accounts through push_account_condition.
void push_bulk_filter_clauses(std::string& sql, std::vector<std::string>& params, const BulkFilter& filter) {
  if (filter.journal_id) {
    sql += " AND t.journal_id = ?";
    params.push_back(*filter.journal_id);
  }
  if (filter.date_from) {
    sql += " AND t.date >= ?";
    params.push_back(*filter.date_from);
  }
  if (filter.date_to) {
    sql += " AND t.date <= ?";
    params.push_back(*filter.date_to);
  }
  if (filter.fiscal_year) {
    sql += " AND t.fiscal_year = ?";
    params.push_back(std::to_string(*filter.fiscal_year));
  }
  if (filter.relation_id) {
    // A subquery instead of another join, as joining would repeat a line for every matching line
    // of its booking and inflate the counts.
    sql +=
        " AND EXISTS (SELECT 1 FROM transaction_lines tl2 WHERE tl2.company_id = t.company_id AND "
        "tl2.transaction_id = t.id AND tl2.relation_id = ?)";
    params.push_back(*filter.relation_id);
  }
}

void push_account_condition(std::string& sql, std::vector<std::string>& params, const std::string& column,
                            const AccountCondition& accounts) {
  if (!accounts) return;
  // An empty list must select nothing. Leaving the clause out would select every account, and this
  // keeps the two cases apart.
  if (accounts->empty()) {
    sql += " AND 0";
    return;
  }
  // The column name goes into the SQL as it is, unlike the values, so it has to be a fixed name
  // from the code. Two accounts give "IN (?, ?)".
  sql += " AND " + column + " IN (";
  for (std::size_t i = 0; i < accounts->size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    params.push_back((*accounts)[i]);
  }
  sql += ")";
}

BulkSelection select_bulk_lines(storage::Lease& conn, const std::string& company_id, const BulkFilter& filter,
                                const AccountCondition& accounts, std::int64_t limit) {
  std::string where = kSelectedLines;
  std::vector<std::string> params{company_id};
  push_bulk_filter_clauses(where, params, filter);
  push_account_condition(where, params, "tl.account_id", accounts);

  BulkSelection out;
  {
    // SQLite takes a negative LIMIT as no limit, so a negative value is raised to 0, which returns
    // no sample while the totals are still counted.
    SQLite::Statement q(conn.db(),
                        "SELECT t.id, t.date, t.journal_id, t.description, tl.account_id, tl.amount, "
                        "tl.debit_credit, t.fiscal_year, t.period_number, COALESCE(p.status, 'Open')" +
                            where + " ORDER BY t.date DESC, t.id DESC, tl.line_nr LIMIT " +
                            std::to_string(std::max<std::int64_t>(limit, 0)));
    bind_texts(q, params);
    while (q.executeStep()) {
      out.lines.push_back(BulkLine{q.getColumn(0).getInt64(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                                   q.getColumn(3).getString(), q.getColumn(4).getString(), q.getColumn(5).getString(),
                                   q.getColumn(6).getString(), q.getColumn(7).getInt(), q.getColumn(8).getInt(),
                                   q.getColumn(9).getString() == "Closed"});
    }
  }
  // Uses the same conditions and parameters without the limit, so the totals cover the whole
  // selection. closed_count counts lines: two bookings with 3 and 2 matching lines, the second in
  // a closed period, give 2 bookings, 5 lines and 2 closed.
  SQLite::Statement c(conn.db(),
                      "SELECT COUNT(DISTINCT t.id), COUNT(*), SUM(CASE WHEN COALESCE(p.status, 'Open') = 'Closed' "
                      "THEN 1 ELSE 0 END)" +
                          where);
  bind_texts(c, params);
  c.executeStep();
  // SUM over no rows is null, which int_or_zero turns into 0.
  out.tx_count = int_or_zero(c.getColumn(0));
  out.line_count = int_or_zero(c.getColumn(1));
  out.closed_count = int_or_zero(c.getColumn(2));
  return out;
}

std::vector<SelectedBooking> selected_bookings(storage::Lease& conn, const std::string& company_id,
                                               const BulkFilter& filter, const AccountCondition& accounts) {
  // DISTINCT folds the joined lines back into one row per booking. The join still matters: a
  // booking is listed only if at least one of its lines meets the account condition.
  std::string sql =
      "SELECT DISTINCT t.id, t.fiscal_year, t.period_number, t.date FROM transactions t JOIN transaction_lines tl "
      "ON tl.company_id = t.company_id AND tl.transaction_id = t.id WHERE t.company_id = ?";
  std::vector<std::string> params{company_id};
  push_bulk_filter_clauses(sql, params, filter);
  push_account_condition(sql, params, "tl.account_id", accounts);
  sql += " ORDER BY t.id";
  SQLite::Statement q(conn.db(), sql);
  bind_texts(q, params);
  std::vector<SelectedBooking> out;
  while (q.executeStep()) {
    out.push_back({q.getColumn(0).getInt64(), q.getColumn(1).getInt(), q.getColumn(2).getInt(),
                   q.getColumn(3).getString()});
  }
  return out;
}

VatCodeAccounts fetch_vat_code_accounts(storage::Lease& conn, const std::string& company_id,
                                        const std::string& vat_code_id) {
  SQLite::Statement q(conn.db(),
                      "SELECT to_pay_account_id, to_claim_account_id FROM vat_codes WHERE company_id = ?1 AND id = ?2");
  q.bind(1, company_id);
  q.bind(2, vat_code_id);
  // An unknown code is refused here, so callers can read missing accounts as accounts that are not
  // set.
  if (!q.executeStep()) throw core::ApiError::refusal("error.bulk_edit.vat_code_missing", {{"code", vat_code_id}});
  const auto text = [&](int i) -> std::optional<std::string> {
    if (q.getColumn(i).isNull()) return std::nullopt;
    return q.getColumn(i).getString();
  };
  return {text(0), text(1)};
}

std::vector<std::pair<std::string, std::string>> vat_account_pairs(const VatCodeAccounts& from,
                                                                   const VatCodeAccounts& to) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // A pair needs the account on both sides. If the old code has accounts 1500 to pay and 1510 to
  // claim, and the new one just 1501 to pay, the result is the single pair 1500 to 1501.
  if (from.to_pay && to.to_pay) pairs.emplace_back(*from.to_pay, *to.to_pay);
  if (from.to_claim && to.to_claim) pairs.emplace_back(*from.to_claim, *to.to_claim);
  return pairs;
}

// With no pairs this returns a set but empty condition, which matches no line, and not an unset
// one, which would match all.
AccountCondition sources_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> sources;
  for (const auto& [source, target] : pairs) sources.push_back(source);
  return sources;
}

std::int64_t max_bulk_transactions(storage::Lease& conn, const std::string& company_id) {
  const std::string text = storage::get_setting(conn, company_id, "bulk_edit_max_transactions", "1000");
  try {
    const long long value = std::stoll(text);
    // Zero and negative settings fall back to 1000, as does text that stoll cannot read or that
    // overflows. stoll stops at the first non-digit, so "500 max" counts as 500.
    return value > 0 ? value : 1000;
  } catch (const std::exception&) {
    return 1000;
  }
}

}  // namespace morvinta::bulk
