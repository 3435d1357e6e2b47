#include "books/account_totals.hpp"

#include "books/year_opening.hpp"

#include <variant>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::books {

namespace {

std::string json_text_list(const std::vector<std::string>& items) {
  // Invalid UTF-8 cannot name an account; replaced, it matches none.
  return nlohmann::json(items).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_year_list(const std::vector<std::int32_t>& years) {
  std::vector<std::int64_t> keys(years.begin(), years.end());
  return storage::json_key_list(keys);
}

using Value = std::variant<std::string, std::int64_t>;

}  // namespace

std::vector<AccountTotal> account_totals(storage::Lease& lease, std::string_view company, const TotalsFilter& filter) {
  std::vector<Value> values{std::string(company)};
  std::string where = "t.company_id = ?1 AND t.is_posted = 1";
  const auto add = [&](std::string_view condition, Value value) {
    values.push_back(std::move(value));
    where += " AND ";
    for (std::size_t i = 0; i < condition.size(); ++i) {
      const char c = condition[i];
      if (c == '?' && (i + 1 == condition.size() || condition[i + 1] < '0' || condition[i + 1] > '9')) {
        where += '?';
        where += std::to_string(values.size());
      } else {
        where += c;
      }
    }
  };
  if (filter.fiscal_years.size() == 1) {
    add("t.fiscal_year = ?", std::int64_t{filter.fiscal_years.front()});
  } else if (!filter.fiscal_years.empty()) {
    add("t.fiscal_year IN (SELECT value FROM json_each(?))", json_year_list(filter.fiscal_years));
  }
  const std::string spare = filter.bounds_spare_opening ? "(t.period_number = 0 OR " : "(";
  if (filter.first_period) add(spare + "t.period_number >= ?)", *filter.first_period);
  if (filter.last_period) add(spare + "t.period_number <= ?)", *filter.last_period);
  if (filter.first_date) add(spare + "t.date >= ?)", *filter.first_date);
  if (filter.last_date) add(spare + "t.date <= ?)", *filter.last_date);
  if (filter.account_type) {
    // Not correlated with the line, so SQLite reads the accounts once.
    add("tl.account_id IN (SELECT id FROM ledger_accounts WHERE company_id = ?1 AND account_type = ?)",
        std::string(core::to_text(*filter.account_type)));
  }
  if (filter.accounts) add("tl.account_id IN (SELECT value FROM json_each(?))", json_text_list(*filter.accounts));
  if (!filter.with_closing_bookings) where += " AND " + not_a_closing_booking_sql("t", "?1");
  if (!filter.left_out.empty()) {
    add("t.id NOT IN (SELECT value FROM json_each(?))", storage::json_key_list(filter.left_out));
  }
  if (!filter.left_out_with_line_on.empty()) {
    add("NOT EXISTS (SELECT 1 FROM transaction_lines x WHERE x.company_id = t.company_id AND x.transaction_id = t.id "
        "AND x.account_id IN (SELECT value FROM json_each(?)))",
        json_text_list(filter.left_out_with_line_on));
  }
  // Over a whole year the year's bookings drive the join (by their period
  // index, then each booking's lines by primary key); reading every year's
  // lines account by account is many times slower. For a few named accounts
  // the planner's own choice (lines by account) is the better one.
  const char* from = filter.accounts
                         ? " FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id "
                           "AND t.id = tl.transaction_id "
                         : " FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id "
                           "AND tl.transaction_id = t.id ";
  // The lines are summed per account first and the accounts joined to the
  // few grouped rows, not to every line.
  const std::string year_column = filter.per_year ? "t.fiscal_year" : "0";
  const std::string group = filter.per_year ? "tl.account_id, t.fiscal_year" : "tl.account_id";
  const std::string sql =
      "SELECT g.account_id, la.description, la.account_type, la.category, g.fiscal_year, g.debit, g.credit FROM "
      "(SELECT tl.account_id AS account_id, " + year_column + " AS fiscal_year"
      ", decimal_sum(CASE WHEN tl.debit_credit = 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END) AS debit"
      ", decimal_sum(CASE WHEN tl.debit_credit = 'Credit' THEN COALESCE(tl.base_amount, tl.amount) END) AS credit" +
      from + "WHERE " + where + " GROUP BY " + group + ") g "
      "JOIN ledger_accounts la ON la.company_id = ?1 AND la.id = g.account_id ORDER BY g.account_id, g.fiscal_year";

  std::vector<AccountTotal> out;
  storage::CachedQuery q(lease, sql);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::visit([&](const auto& v) { q->bind(static_cast<int>(i + 1), v); }, values[i]);
  }
  while (q->executeStep()) {
    AccountTotal row;
    row.account_id = q->getColumn(0).getString();
    row.description = q->getColumn(1).getString();
    row.account_type = core::account_type_from_text(q->getColumn(2).getString()).value_or(core::AccountType::Balance);
    if (!q->getColumn(3).isNull()) row.category = q->getColumn(3).getString();
    row.fiscal_year = q->getColumn(4).getInt();
    row.debit = core::Decimal::parse(q->getColumn(5).getString());
    row.credit = core::Decimal::parse(q->getColumn(6).getString());
    out.push_back(std::move(row));
  }
  return out;
}

storage::AccountBalance account_balance(storage::Lease& lease, const std::string& company,
                                        const std::string& account_id, std::int32_t fiscal_year,
                                        std::optional<std::uint8_t> last_period) {
  std::optional<core::LedgerAccount> account;
  {
    storage::CachedQuery q(lease, "SELECT description, account_type FROM ledger_accounts WHERE company_id = ?1 AND id = ?2");
    q->bind(1, company);
    q->bind(2, account_id);
    if (q->executeStep()) {
      account = core::LedgerAccount{company, account_id, q->getColumn(0).getString(),
                                    core::account_type_from_text(q->getColumn(1).getString())
                                        .value_or(core::AccountType::Balance),
                                    {}, {}};
    }
  }
  if (!account) throw core::ApiError::not_found("LedgerAccount", account_id);
  TotalsFilter filter;
  filter.accounts = std::vector<std::string>{account_id};
  if (last_period) filter.last_period = *last_period;
  storage::AccountBalance b{account_id, account->description, account->account_type, {}, {}, {}};
  for (const auto& row : year_totals(lease, company, fiscal_year, filter)) {
    b.debit = row.debit;
    b.credit = row.credit;
  }
  b.balance = b.debit - b.credit;
  return b;
}

std::string closing_booking_ids_sql(std::string_view company) {
  return "SELECT c.id FROM sequences s JOIN transactions c ON c.company_id = s.company_id AND c.id = s.value "
         "WHERE s.company_id = " + std::string(company) +
         " AND s.name LIKE 'year\\_end\\_closing:%' ESCAPE '\\' AND s.name = 'year_end_closing:' || c.fiscal_year";
}

std::string not_a_closing_booking_sql(std::string_view booking, std::string_view company) {
  return std::string(booking) + ".id NOT IN (" + closing_booking_ids_sql(company) + ")";
}

}  // namespace morvinta::books
