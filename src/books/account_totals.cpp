#include "books/account_totals.hpp"

#include "books/year_opening.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <variant>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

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

// The first and the last number of the posted bookings of `years`; none
// when those years hold no posted booking. Two steps into the index per
// year: MIN and MAX over several years at once would read them all.
std::optional<std::pair<std::int64_t, std::int64_t>> posted_booking_numbers(storage::Lease& lease,
                                                                            std::string_view company,
                                                                            const std::vector<std::int32_t>& years) {
  storage::CachedQuery q(
      lease,
      "SELECT (SELECT MIN(id) FROM transactions INDEXED BY idx_transactions_year_ids WHERE company_id = ?1 AND "
      "fiscal_year = ?2 AND is_posted = 1), (SELECT MAX(id) FROM transactions INDEXED BY idx_transactions_year_ids "
      "WHERE company_id = ?1 AND fiscal_year = ?2 AND is_posted = 1)");
  std::optional<std::pair<std::int64_t, std::int64_t>> out;
  for (const auto year : years) {
    q->reset();
    q->bind(1, std::string(company));
    q->bind(2, year);
    if (!q->executeStep() || q->getColumn(0).isNull() || q->getColumn(1).isNull()) continue;
    const std::int64_t first = q->getColumn(0).getInt64();
    const std::int64_t last = q->getColumn(1).getInt64();
    if (!out) {
      out.emplace(first, last);
    } else {
      out->first = std::min(out->first, first);
      out->second = std::max(out->second, last);
    }
  }
  return out;
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Debit and credit per account (and year) of the lines read, each side
// summed exactly as decimal_sum sums it: a NULL or an amount that is no
// decimal adds nothing, a sum beyond the decimal range fails the read.
class LineSums {
 public:
  // The columns (account id, year, side, amount) of the statement's
  // current row; each Column reads the row the statement stands on.
  struct Row {
    SQLite::Column account, year, side, amount;
  };

  void add(const Row& row) {
    const char* id = row.account.getText(nullptr);
    if (id == nullptr || row.account.isNull()) return;  // no account: no ledger account either
    const std::string_view account(id, static_cast<std::size_t>(row.account.getBytes()));
    auto at = groups_.find(account);
    if (at == groups_.end()) at = groups_.emplace(std::string(account), std::vector<Group>{}).first;
    const std::int32_t year = row.year.getInt();
    auto& years = at->second;
    auto group = std::find_if(years.begin(), years.end(), [&](const Group& g) { return g.year == year; });
    if (group == years.end()) group = years.insert(years.end(), Group{year, {}, {}});
    const char* side = row.side.getText(nullptr);
    if (side == nullptr) return;
    const std::string_view side_text(side, static_cast<std::size_t>(row.side.getBytes()));
    core::Decimal* sum = side_text == "Debit" ? &group->debit : side_text == "Credit" ? &group->credit : nullptr;
    if (sum == nullptr || row.amount.isNull()) return;
    const char* text = row.amount.getText(nullptr);
    if (text == nullptr) return;
    const auto amount =
        core::Decimal::try_parse(std::string_view(text, static_cast<std::size_t>(row.amount.getBytes())));
    if (!amount) return;
    const auto total = sum->checked_add(*amount);
    if (!total) throw SQLite::Exception("decimal_sum: the sum exceeds the decimal range", SQLITE_ERROR);
    *sum = *total;
  }

  // The sums of accounts of the company's chart, by account id in byte
  // order, then year.
  std::vector<AccountTotal> on_chart(storage::Lease& lease, std::string_view company) const {
    std::vector<AccountTotal> out;
    if (groups_.empty()) return out;
    std::vector<const std::string*> ids;
    ids.reserve(groups_.size());
    for (const auto& [id, years] : groups_) ids.push_back(&id);
    std::sort(ids.begin(), ids.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    struct Account {
      std::string description;
      std::string type;
      std::optional<std::string> category;
    };
    std::unordered_map<std::string, Account, TextHash, std::equal_to<>> chart;
    const auto read = [&](SQLite::Statement& q, int first) {
      Account a{q.getColumn(first).getString(), q.getColumn(first + 1).getString(), std::nullopt};
      if (!q.getColumn(first + 2).isNull()) a.category = q.getColumn(first + 2).getString();
      return a;
    };
    // A few accounts are looked up by key, a whole report's in one pass
    // over the chart.
    if (ids.size() <= 16) {
      storage::CachedQuery q(lease,
                             "SELECT description, account_type, category FROM ledger_accounts WHERE company_id = ?1 "
                             "AND id = ?2");
      for (const auto* id : ids) {
        q->reset();
        q->bind(1, std::string(company));
        q->bind(2, *id);
        if (q->executeStep()) chart.emplace(*id, read(*q, 0));
      }
    } else {
      storage::CachedQuery q(lease,
                             "SELECT id, description, account_type, category FROM ledger_accounts WHERE company_id = ?1");
      q->bind(1, std::string(company));
      while (q->executeStep()) {
        std::string id = q->getColumn(0).getString();
        if (groups_.find(std::string_view(id)) != groups_.end()) chart.emplace(std::move(id), read(*q, 1));
      }
    }
    for (const auto* id : ids) {
      const auto account = chart.find(std::string_view(*id));
      if (account == chart.end()) continue;
      auto years = groups_.find(std::string_view(*id))->second;
      std::sort(years.begin(), years.end(), [](const Group& a, const Group& b) { return a.year < b.year; });
      for (const auto& g : years) {
        AccountTotal row;
        row.account_id = *id;
        row.description = account->second.description;
        row.account_type = core::account_type_from_text(account->second.type).value_or(core::AccountType::Balance);
        row.category = account->second.category;
        row.fiscal_year = g.year;
        // As the sum's text reads back: the figures the grouped query gave.
        row.debit = core::Decimal::parse(g.debit.to_string());
        row.credit = core::Decimal::parse(g.credit.to_string());
        out.push_back(std::move(row));
      }
    }
    return out;
  }

 private:
  struct Group {
    std::int32_t year;
    core::Decimal debit;
    core::Decimal credit;
  };
  std::unordered_map<std::string, std::vector<Group>, TextHash, std::equal_to<>> groups_;
};

}  // namespace

std::vector<AccountTotal> account_totals(storage::Lease& lease, std::string_view company, const TotalsFilter& filter) {
  if (filter.accounts && filter.accounts->empty()) return {};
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
  if (filter.accounts) {
    where += " AND tl.company_id = ?1";
    if (filter.accounts->size() == 1) {
      add("tl.account_id = ?", filter.accounts->front());
    } else {
      add("tl.account_id IN (SELECT value FROM json_each(?))", json_text_list(*filter.accounts));
    }
    // The account's lines come by booking number: those of the years asked
    // lie between the years' first and last posted booking, so the seek
    // passes over the lines of other years instead of joining each.
    if (!filter.fiscal_years.empty()) {
      const auto numbers = posted_booking_numbers(lease, company, filter.fiscal_years);
      if (!numbers) return {};
      add("tl.transaction_id >= ?", numbers->first);
      add("tl.transaction_id <= ?", numbers->second);
    }
  }
  const std::string spare = filter.bounds_spare_opening ? "(t.period_number = 0 OR " : "(";
  if (filter.first_period) add(spare + "t.period_number >= ?)", *filter.first_period);
  if (filter.last_period) add(spare + "t.period_number <= ?)", *filter.last_period);
  if (filter.first_date) add(spare + "t.date >= ?)", *filter.first_date);
  if (filter.last_date) add(spare + "t.date <= ?)", *filter.last_date);
  if (filter.account_type) {
    // Not correlated with the line, so SQLite reads the accounts once; a
    // test of each line (the "+"), never a seek per account and booking.
    add("+tl.account_id IN (SELECT id FROM ledger_accounts WHERE company_id = ?1 AND account_type = ?)",
        std::string(core::to_text(*filter.account_type)));
  }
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
  // lines account by account is many times slower. Named accounts are read
  // by their own lines (the line index by account and booking number), each
  // joined to its booking by key: the cost of those lines alone.
  const char* from = filter.accounts
                         ? " FROM transaction_lines tl INDEXED BY idx_transaction_lines_card CROSS JOIN transactions t "
                           "ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
                         : " FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id "
                           "AND tl.transaction_id = t.id ";
  // The lines are summed here as they come, into one sum per account (and
  // year): grouping in SQL would sort every line first and hold them all.
  const std::string sql = std::string("SELECT tl.account_id, ") + (filter.per_year ? "t.fiscal_year" : "0") +
                          ", tl.debit_credit, COALESCE(tl.base_amount, tl.amount)" + from + "WHERE " + where;
  LineSums sums;
  {
    storage::CachedQuery q(lease, sql);
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::visit([&](const auto& v) { q->bind(static_cast<int>(i + 1), v); }, values[i]);
    }
    if (q->executeStep()) {
      // Taken once: a Column per row would share the statement anew each time.
      const LineSums::Row row{q->getColumn(0), q->getColumn(1), q->getColumn(2), q->getColumn(3)};
      do {
        sums.add(row);
      } while (q->executeStep());
    }
  }
  return sums.on_chart(lease, company);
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
