#include "books/year_opening.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <random>

#include "books/capital_account.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::books {

namespace {

using core::Decimal;

bool has_posted_opening(storage::Lease& lease, std::string_view company, std::int32_t year) {
  // By the year's period-0 bookings: the index of the posted bookings by
  // year, which the planner takes otherwise, reads every booking of the
  // year to find none.
  storage::CachedQuery q(lease,
                         "SELECT 1 FROM transactions INDEXED BY idx_transactions_period WHERE company_id = ?1 AND "
                         "fiscal_year = ?2 AND period_number = 0 AND is_posted = 1 LIMIT 1");
  q->bind(1, std::string(company));
  q->bind(2, year);
  return q->executeStep();
}

}  // namespace

std::optional<BookYears> book_years(storage::Lease& lease, std::string_view company) {
  storage::CachedQuery q(lease,
                         "SELECT (SELECT MIN(fiscal_year) FROM transactions INDEXED BY idx_transactions_fiscal_year "
                         "WHERE company_id = ?1), (SELECT MAX(fiscal_year) FROM transactions INDEXED BY "
                         "idx_transactions_fiscal_year WHERE company_id = ?1)");
  q->bind(1, std::string(company));
  if (!q->executeStep() || q->getColumn(0).isNull() || q->getColumn(1).isNull()) return std::nullopt;
  return BookYears{q->getColumn(0).getInt(), q->getColumn(1).getInt()};
}

namespace {

// What the start of a year rests on, looked up once per reading.
struct YearStart {
  std::optional<std::int32_t> opening;  // opening_year
  // The first year whose bookings the start sums when the year has no
  // opening of its own: the latest opening, else the books' first year.
  std::optional<std::int32_t> first;
  std::int32_t last = 0;  // the books' last year
};

YearStart year_start(storage::Lease& lease, std::string_view company, std::int32_t year) {
  YearStart out;
  const auto years = book_years(lease, company);
  if (!years) return out;
  out.last = years->last;
  // A seek per year, back to the first year of the books: the years are
  // few, and none after the last holds a booking.
  for (std::int32_t y = std::min(year, years->last); y >= years->first; --y) {
    if (has_posted_opening(lease, company, y)) {
      out.opening = y;
      break;
    }
  }
  out.first = out.opening ? *out.opening : years->first;
  return out;
}

bool wanted(const TotalsFilter& filter, const AccountTotal& row) {
  if (filter.account_type && row.account_type != *filter.account_type) return false;
  if (filter.accounts &&
      std::find(filter.accounts->begin(), filter.accounts->end(), row.account_id) == filter.accounts->end()) {
    return false;
  }
  return true;
}

void add_net(AccountTotal& row, const Decimal& net) {
  if (net.is_negative()) {
    row.credit += net.abs();
  } else if (!net.is_zero()) {
    row.debit += net;
  }
}

// What the file held when a reading was made, as one connection sees it:
// the connection (its handle, and a mark of its own kept in its temporary
// database, which a connection opened later at the same address lacks),
// the version of the file its read sees (it moves with every commit of
// another connection) and the rows this connection itself has changed
// (committed, pending or undone). The same moment twice: the same file.
struct ConnectionMoment {
  const void* handle = nullptr;
  std::int64_t mark = 0, data_version = 0, changes = 0, schema = 0;
  bool operator==(const ConnectionMoment&) const = default;
};

std::int64_t pragma_value(SQLite::Database& db, const char* pragma) {
  SQLite::Statement q(db, pragma);
  return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

std::optional<ConnectionMoment> connection_moment(storage::Lease& lease) {
  try {
    auto& db = lease.db();
    ConnectionMoment m;
    m.handle = db.getHandle();
    m.mark = pragma_value(db, "PRAGMA temp.user_version");
    if (m.mark == 0) {
      static std::atomic<std::int64_t> next{static_cast<std::int64_t>(std::random_device{}() % 1000000) + 1};
      m.mark = next.fetch_add(1) % 2000000000 + 1;
      db.exec("PRAGMA temp.user_version = " + std::to_string(m.mark));
      if (pragma_value(db, "PRAGMA temp.user_version") != m.mark) return std::nullopt;
    }
    m.data_version = pragma_value(db, "PRAGMA data_version");
    m.schema = pragma_value(db, "PRAGMA schema_version");
    m.changes = sqlite3_total_changes64(db.getHandle());
    return m;
  } catch (const SQLite::Exception&) {
    return std::nullopt;  // read afresh
  }
}

// The carried totals last read on each connection, for the readings that
// follow while the file stays as it was (a trial balance asked again, the
// reports of one moment). Shared by every thread; a few entries only.
struct CarriedKey {
  std::string company;
  std::int32_t first = 0, last = 0;
  std::optional<core::AccountType> account_type;
  std::optional<std::vector<std::string>> accounts;
  bool operator==(const CarriedKey&) const = default;
};
struct CarriedEntry {
  ConnectionMoment moment;
  CarriedKey key;
  std::vector<AccountTotal> rows;
};
std::mutex carried_mutex;
std::deque<CarriedEntry> carried_kept;  // newest last
std::atomic<bool> carried_keeping{true};
std::atomic<std::uint64_t> carried_answered{0};
constexpr std::size_t kCarriedKept = 32;

std::vector<AccountTotal> read_carried_totals(storage::Lease& lease, std::string_view company, std::int32_t first,
                                              std::int32_t last, const TotalsFilter& filter);

// The balances at the end of the years [first, last] on top of nothing:
// balance-sheet accounts as they stand, every result into the capital
// account. Kept per connection while the file stays as it was.
std::vector<AccountTotal> carried_totals(storage::Lease& lease, std::string_view company, std::int32_t first,
                                         std::int32_t last, const TotalsFilter& filter) {
  if (last < first || (filter.account_type && *filter.account_type == core::AccountType::ProfitLoss)) return {};
  const auto before = carried_keeping ? connection_moment(lease) : std::nullopt;
  if (!before) return read_carried_totals(lease, company, first, last, filter);
  const CarriedKey key{std::string(company), first, last, filter.account_type, filter.accounts};
  {
    std::lock_guard lock(carried_mutex);
    for (const auto& e : carried_kept) {
      if (e.moment == *before && e.key == key) {
        ++carried_answered;
        return e.rows;
      }
    }
  }
  auto rows = read_carried_totals(lease, company, first, last, filter);
  // Kept only where the reading saw the moment looked at before it, and
  // never from inside a write of this connection's own: undone, it leaves
  // the count of rows changed where it was.
  const bool writing = sqlite3_txn_state(lease.db().getHandle(), "main") == SQLITE_TXN_WRITE;
  if (const auto after = writing ? std::nullopt : connection_moment(lease); after && *after == *before) {
    std::lock_guard lock(carried_mutex);
    std::erase_if(carried_kept, [&](const CarriedEntry& e) { return e.moment.handle == before->handle && e.key == key; });
    carried_kept.push_back({*before, key, rows});
    if (carried_kept.size() > kCarriedKept) carried_kept.pop_front();
  }
  return rows;
}

std::vector<AccountTotal> read_carried_totals(storage::Lease& lease, std::string_view company, std::int32_t first,
                                              std::int32_t last, const TotalsFilter& filter) {
  const std::string capital = capital_account(lease, company).account;
  TotalsFilter f;
  for (std::int32_t y = first; y <= last; ++y) f.fiscal_years.push_back(y);
  // Only the accounts asked, unless the capital account is among them: it
  // takes the results of every profit-and-loss account.
  if (filter.accounts &&
      std::find(filter.accounts->begin(), filter.accounts->end(), capital) == filter.accounts->end()) {
    f.accounts = filter.accounts;
  }
  std::map<std::string, AccountTotal> net;
  Decimal result;
  for (auto& row : account_totals(lease, company, f)) {
    if (row.account_type == core::AccountType::ProfitLoss) {
      result += row.balance();
      continue;
    }
    AccountTotal carried = row;
    carried.debit = Decimal();
    carried.credit = Decimal();
    add_net(carried, row.balance());
    net.emplace(row.account_id, std::move(carried));
  }
  if (!result.is_zero()) {
    auto at = net.find(capital);
    if (at == net.end()) {
      storage::CachedQuery q(lease,
                             "SELECT description, account_type, category FROM ledger_accounts WHERE company_id = ?1 "
                             "AND id = ?2");
      q->bind(1, std::string(company));
      q->bind(2, capital);
      if (q->executeStep()) {
        AccountTotal row;
        row.account_id = capital;
        row.description = q->getColumn(0).getString();
        row.account_type =
            core::account_type_from_text(q->getColumn(1).getString()).value_or(core::AccountType::Balance);
        if (!q->getColumn(2).isNull()) row.category = q->getColumn(2).getString();
        at = net.emplace(capital, std::move(row)).first;
      } else {
        // The capital account is not on the chart: the result is carried on
        // its id all the same, so that the year's start still balances.
        AccountTotal row;
        row.account_id = capital;
        at = net.emplace(capital, std::move(row)).first;
      }
    }
    if (at != net.end()) {
      const Decimal total = at->second.debit - at->second.credit + result;
      at->second.debit = Decimal();
      at->second.credit = Decimal();
      add_net(at->second, total);
    }
  }
  std::vector<AccountTotal> out;
  for (auto& [id, row] : net) {
    if ((row.debit.is_zero() && row.credit.is_zero()) || !wanted(filter, row)) continue;
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

void keep_carried_totals(bool on) { carried_keeping = on; }

std::uint64_t carried_totals_answered_as_kept() { return carried_answered; }

std::optional<std::int32_t> opening_year(storage::Lease& lease, std::string_view company, std::int32_t year) {
  return year_start(lease, company, year).opening;
}

namespace {

// The balances carried into `year` from the years before it, by the start
// `start` of that year; none when the year has an opening of its own.
std::vector<AccountTotal> carried_by(storage::Lease& lease, std::string_view company, std::int32_t year,
                                     const YearStart& start, const TotalsFilter& filter) {
  if (!start.first || (start.opening && *start.opening == year)) return {};
  return carried_totals(lease, company, *start.first, std::min(year - 1, start.last), filter);
}

}  // namespace

std::vector<AccountTotal> carried_into_year(storage::Lease& lease, std::string_view company, std::int32_t year,
                                            const TotalsFilter& filter) {
  return carried_by(lease, company, year, year_start(lease, company, year), filter);
}

std::vector<AccountTotal> year_start_totals(storage::Lease& lease, std::string_view company, std::int32_t year,
                                            const TotalsFilter& filter) {
  const auto start = year_start(lease, company, year);
  if (start.opening && *start.opening == year) {
    auto f = TotalsFilter::year(year);
    f.first_period = 0;
    f.last_period = 0;
    f.account_type = filter.account_type;
    f.accounts = filter.accounts;
    return account_totals(lease, company, f);
  }
  return carried_by(lease, company, year, start, filter);
}

std::vector<AccountTotal> year_totals(storage::Lease& lease, std::string_view company, std::int32_t year,
                                      const TotalsFilter& filter) {
  auto movements = filter;
  movements.fiscal_years = {year};
  movements.per_year = false;
  const auto start = year_start(lease, company, year);
  if (start.opening && *start.opening == year) {
    movements.bounds_spare_opening = true;
    return account_totals(lease, company, movements);
  }
  std::vector<AccountTotal> carried = carried_by(lease, company, year, start, filter);
  auto rows = account_totals(lease, company, movements);
  if (carried.empty()) return rows;
  std::map<std::string, AccountTotal> merged;
  for (auto& row : rows) merged.emplace(row.account_id, std::move(row));
  for (auto& row : carried) {
    auto [at, added] = merged.try_emplace(row.account_id, row);
    if (!added) {
      at->second.debit += row.debit;
      at->second.credit += row.credit;
    }
  }
  std::vector<AccountTotal> out;
  out.reserve(merged.size());
  for (auto& [id, row] : merged) out.push_back(std::move(row));
  return out;
}

std::string year_balance_lines_sql(std::string_view booking, std::int32_t year, std::optional<std::int32_t> opening) {
  const std::string b(booking);
  const std::string y = std::to_string(year);
  if (opening && *opening == year) return "(" + b + ".fiscal_year = " + y + ")";
  // The years since the latest opening (or all before), and the year's own.
  return "(" + b + ".fiscal_year <= " + y +
         (opening ? " AND " + b + ".fiscal_year >= " + std::to_string(*opening) : std::string()) + ")";
}

std::string dated_up_to_sql(std::string_view booking, std::int32_t year, std::string_view day) {
  const std::string b(booking);
  return "(" + b + ".fiscal_year < " + std::to_string(year) + " OR " + b + ".period_number = 0 OR " + b +
         ".date <= " + std::string(day) + ")";
}

}  // namespace morvinta::books
