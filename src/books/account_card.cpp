#include "books/account_card.hpp"

#include <algorithm>

#include "books/account_totals.hpp"
#include "books/year_opening.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::books {

namespace {

// The lowest and highest number of the year's posted bookings: every line
// of the year is on a booking between them. Empty when the year has none.
struct YearNumbers {
  std::int64_t first = 0;
  std::int64_t last = -1;
  bool empty() const { return last < first; }
};

YearNumbers year_numbers(storage::Lease& lease, const std::string& company, std::int32_t fiscal_year) {
  // Two look-ups, each one step into the index; MIN and MAX in one query
  // would read the whole year.
  storage::CachedQuery q(
      lease,
      "SELECT (SELECT MIN(id) FROM transactions INDEXED BY idx_transactions_year_ids WHERE company_id = ?1 AND "
      "fiscal_year = ?2 AND is_posted = 1), (SELECT MAX(id) FROM transactions INDEXED BY idx_transactions_year_ids "
      "WHERE company_id = ?1 AND fiscal_year = ?2 AND is_posted = 1)");
  q->bind(1, company);
  q->bind(2, fiscal_year);
  YearNumbers out;
  if (q->executeStep() && !q->getColumn(0).isNull() && !q->getColumn(1).isNull()) {
    out.first = q->getColumn(0).getInt64();
    out.last = q->getColumn(1).getInt64();
  }
  return out;
}

// The account's lines of the year (alias `line`) on their bookings (alias
// `booking`), read by account and booking number from the two indexes
// alone. Binds ?1 company, ?2 account, ?3 year, ?4 and ?5 the year's
// numbers.
std::string lines_of_year_sql(const std::string& line, const std::string& booking) {
  return " FROM transaction_lines " + line + " INDEXED BY idx_transaction_lines_card CROSS JOIN transactions " +
         booking + " INDEXED BY idx_transactions_year_ids ON " + booking + ".company_id = ?1 AND " + booking +
         ".fiscal_year = ?3 AND " + booking + ".is_posted = 1 AND " + booking + ".id = " + line +
         ".transaction_id WHERE " + line + ".company_id = ?1 AND " + line + ".account_id = ?2 AND " + line +
         ".transaction_id BETWEEN ?4 AND ?5 AND " + not_a_closing_booking_sql(booking, "?1");
}

constexpr const char* kCardColumns = "SELECT tl.*, t.journal_id, t.date AS tx_date, t.description AS tx_desc";

}  // namespace

std::int64_t account_card_lines(storage::Lease& lease, const std::string& company, const std::string& account_id,
                                std::int32_t fiscal_year, const AccountCardPage& page,
                                const std::function<void(SQLite::Statement&)>& on_rows) {
  const auto numbers = year_numbers(lease, company, fiscal_year);
  if (numbers.empty()) return 0;
  std::int64_t total = 0;
  {
    storage::CachedQuery count(lease, "SELECT COUNT(*)" + lines_of_year_sql("tl", "t"));
    count->bind(1, company);
    count->bind(2, account_id);
    count->bind(3, fiscal_year);
    count->bind(4, numbers.first);
    count->bind(5, numbers.last);
    if (count->executeStep()) total = count->getColumn(0).getInt64();
  }
  if (page.limit <= 0 || page.offset >= total) return total;

  // Walking the year's bookings reads about (offset + limit) x bookings /
  // total of them; sorting the account's lines reads the total.
  const long double bookings = static_cast<long double>(numbers.last - numbers.first + 1);
  const long double walked = (static_cast<long double>(page.offset) + static_cast<long double>(page.limit)) *
                             bookings / static_cast<long double>(total);
  if (walked <= static_cast<long double>(total)) {
    storage::CachedQuery rows(
        lease, std::string(kCardColumns) +
                   " FROM transactions t INDEXED BY idx_transactions_card_order CROSS JOIN transaction_lines tl "
                   "INDEXED BY idx_transaction_lines_card ON tl.company_id = ?1 AND tl.account_id = ?2 AND "
                   "tl.transaction_id = t.id WHERE t.company_id = ?1 AND t.fiscal_year = ?3 AND t.is_posted = 1 AND " +
                   not_a_closing_booking_sql("t", "?1") + " ORDER BY t.date, t.id, tl.line_nr LIMIT ?4 OFFSET ?5");
    rows->bind(1, company);
    rows->bind(2, account_id);
    rows->bind(3, fiscal_year);
    rows->bind(4, page.limit);
    rows->bind(5, page.offset);
    on_rows(*rows);
    return total;
  }
  const std::int64_t on_page = std::min(page.limit, total - page.offset);
  // The two readings by key bind the same values.
  const auto read_page = [&](storage::CachedQuery& rows) {
    rows->bind(1, company);
    rows->bind(2, account_id);
    rows->bind(3, fiscal_year);
    rows->bind(4, numbers.first);
    rows->bind(5, numbers.last);
    rows->bind(6, page.limit);
    rows->bind(7, page.offset);
    on_rows(*rows);
  };
  if (2 * on_page >= total) {
    // A page of most of the lines: sorting them whole costs less than
    // sorting the keys and reading the page's lines again after.
    storage::CachedQuery rows(
        lease, std::string(kCardColumns) +
                   " FROM transaction_lines tl INDEXED BY idx_transaction_lines_card CROSS JOIN transactions t ON "
                   "t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE tl.company_id = ?1 AND "
                   "tl.account_id = ?2 AND tl.transaction_id BETWEEN ?4 AND ?5 AND t.fiscal_year = ?3 AND "
                   "t.is_posted = 1 AND " + not_a_closing_booking_sql("t", "?1") +
                   " ORDER BY t.date, t.id, tl.line_nr LIMIT ?6 OFFSET ?7");
    read_page(rows);
    return total;
  }
  // Only the keys are sorted; the page's few lines are read after.
  storage::CachedQuery rows(
      lease, std::string(kCardColumns) +
                 " FROM (SELECT k.transaction_id AS id, k.line_nr AS nr, kt.date AS date" +
                 lines_of_year_sql("k", "kt") +
                 " ORDER BY kt.date, k.transaction_id, k.line_nr LIMIT ?6 OFFSET ?7) p "
                 "CROSS JOIN transaction_lines tl ON tl.company_id = ?1 AND tl.transaction_id = p.id AND "
                 "tl.line_nr = p.nr CROSS JOIN transactions t ON t.company_id = ?1 AND t.id = p.id "
                 "ORDER BY p.date, p.id, p.nr");
  read_page(rows);
  return total;
}

core::Decimal account_card_carried(storage::Lease& lease, const std::string& company, const std::string& account_id,
                                   std::int32_t fiscal_year) {
  TotalsFilter filter;
  filter.accounts = std::vector<std::string>{account_id};
  core::Decimal carried;
  for (const auto& row : carried_into_year(lease, company, fiscal_year, filter)) carried += row.balance();
  return carried;
}

}  // namespace morvinta::books
