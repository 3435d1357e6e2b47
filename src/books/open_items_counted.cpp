// The bookings the open items of one moment count, told by number, and the
// dates of those bookings for the readings that age items from them.
#include <algorithm>

#include <sqlite3.h>

#include <fmt/format.h>

#include "books/account_totals.hpp"
#include "books/open_items_paths.hpp"
#include "books/year_opening.hpp"

namespace morvinta::books::open_items_paths {

namespace {

// Describes the counted bookings as one range of ids plus a short sorted list of ids inside it
// that do not count, and keeps the dates of that range in an array indexed by id. counted_bookings
// must find the ends of the range first, because the search for exceptions and the test on closing
// bookings both work between them. Once the exceptions pass the limit, usable turns false and the
// list may be incomplete. BookingDays fills its array over the same range at the first call of
// held, while find seeks a single booking without it.
constexpr std::size_t kMostPassedOver = 2000;

// The first and last posted booking of each year counted, by two seeks a year.
void counted_ends(storage::Lease& lease, const std::string& company, std::int32_t first, std::int32_t last,
                  CountedBookings& out) {
  storage::CachedQuery ends(lease,
                            "SELECT (SELECT MIN(id) FROM transactions INDEXED BY idx_transactions_year_ids WHERE "
                            "company_id = ?1 AND fiscal_year = ?2 AND is_posted = 1), (SELECT MAX(id) FROM "
                            "transactions INDEXED BY idx_transactions_year_ids WHERE company_id = ?1 AND fiscal_year = "
                            "?2 AND is_posted = 1)");
  for (std::int32_t y = first; y <= last; ++y) {
    ends->bind(1, company);
    ends->bind(2, y);
    // The two subqueries give one row even for a year with no posted booking, with NULL in both
    // columns, so the null test is what skips an empty year.
    if (ends->executeStep() && !ends->getColumn(0).isNull()) {
      const std::int64_t lo = ends->getColumn(0).getInt64(), hi = ends->getColumn(1).getInt64();
      // Ids need not rise with the years: 5 to 90 in one year and 80 to 200 in the next give 5 to
      // 200. The first year found sets both ends, as there is nothing to compare with yet.
      out.first_id = out.any ? std::min(out.first_id, lo) : lo;
      out.last_id = out.any ? std::max(out.last_id, hi) : hi;
      out.any = true;
    }
    ends->reset();
  }
}

// Between the ends: the held bookings of the years counted and every
// booking of the others, each year through its own range of the index.
// Books kept in order have few or none.
void passed_over_between(storage::Lease& lease, const std::string& company, const BookYears& books, std::int32_t first,
                         std::int32_t last, CountedBookings& out) {
  storage::CachedQuery between(lease,
                               "SELECT id FROM transactions INDEXED BY idx_transactions_year_ids WHERE company_id = ?1 "
                               "AND fiscal_year = ?2 AND is_posted IN (0, ?3) AND id BETWEEN ?4 AND ?5 LIMIT ?6");
  // Runs over every year of the books, not just the counted ones, since a booking of another year
  // can have an id between the ends.
  for (std::int32_t y = books.first; y <= books.last && out.usable; ++y) {
    between->bind(1, company);
    between->bind(2, y);
    // A counted year binds 0, so IN (0, 0) finds its unposted bookings only; another year binds 1,
    // so IN (0, 1) finds posted and unposted alike.
    between->bind(3, y >= first && y <= last ? 0 : 1);
    between->bind(4, out.first_id);
    between->bind(5, out.last_id);
    // One row past the limit is enough to tell 2001 exceptions from exactly 2000 without reading
    // the rest.
    between->bind(6, static_cast<std::int64_t>(kMostPassedOver + 1));
    while (between->executeStep()) out.passed_over.push_back(between->getColumn(0).getInt64());
    between->reset();
    out.usable = out.passed_over.size() <= kMostPassedOver;
  }
}

}  // namespace

CountedBookings counted_bookings(storage::Lease& lease, const std::string& company, std::optional<std::int32_t> start,
                                 std::int32_t year) {
  CountedBookings out;
  const auto books = book_years(lease, company);
  if (!books) return out;
  const std::int32_t first = start.value_or(books->first), last = std::min(year, books->last);
  counted_ends(lease, company, first, last, out);
  if (!out.any) return out;
  passed_over_between(lease, company, *books, first, last, out);
  storage::CachedQuery closings(lease, closing_booking_ids_sql("?1"));
  closings->bind(1, company);
  while (out.usable && closings->executeStep()) {
    const std::int64_t id = closings->getColumn(0).getInt64();
    if (id >= out.first_id && id <= out.last_id) out.passed_over.push_back(id);
  }
  // Sorting brings equal ids together for unique, so an id found both above and among the closings
  // is listed once. The limit is tested again afterwards, as the closings were added without a
  // check.
  std::sort(out.passed_over.begin(), out.passed_over.end());
  out.passed_over.erase(std::unique(out.passed_over.begin(), out.passed_over.end()), out.passed_over.end());
  out.usable = out.usable && out.passed_over.size() <= kMostPassedOver;
  return out;
}

std::string passed_over_list(const CountedBookings& counted) {
  std::string list = "[";
  // A length above 1 means an id already follows the bracket: 3 and 7 give [3,7], and no ids give
  // [].
  for (const auto id : counted.passed_over) list += (list.size() > 1 ? "," : "") + std::to_string(id);
  return list + "]";
}

void add_line_amount(OpenItem& item, const SQLite::Column& side, const SQLite::Column& amount) {
  if (amount.isNull()) return;
  const auto parsed = core::Decimal::try_parse(storage::column_text(amount));
  if (!parsed) return;
  // Any side other than the exact text Debit is added to the credit.
  core::Decimal& sum = storage::column_text(side) == "Debit" ? item.debit : item.credit;
  const auto total = sum.checked_add(*parsed);
  if (!total) throw SQLite::Exception("decimal_sum: the sum exceeds the decimal range", SQLITE_ERROR);
  sum = *total;
}

namespace {

constexpr std::int32_t kOpeningOfAnyDay = 1;  // an opening whose date is not held
constexpr std::int64_t kMostHeld = 8'000'000;

// A date "YYYY-MM-DD" as the number YYYYMMDD; 0 for any other text.
std::int32_t day_number(const SQLite::Column& c) {
  // The length is settled before the fixed positions below are read.
  if (!c.isText() || c.getBytes() != 10) return 0;
  const char* t = c.getText();
  if (t[4] != '-' || t[7] != '-') return 0;
  std::int32_t n = 0;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return 0;
    n = n * 10 + (t[i] - '0');
  }
  // Year 0000 is turned away, so a held day can never equal the small marker for an opening
  // without a date. Month and day are not checked against the calendar.
  return n >= 10000 ? n : 0;
}

}  // namespace

// Keeps references to the lease, the company and the counted bookings, so all three must outlive
// this object.
BookingDays::BookingDays(storage::Lease& lease, const std::string& company, const CountedBookings& counted,
                         std::optional<std::int32_t> start, std::int32_t year)
    : lease_(lease), company_(company), counted_(counted), start_(start), year_(year),
      one_(lease, "SELECT period_number, date FROM transactions WHERE company_id = ?1 AND id = ?2") {}

std::int32_t BookingDays::held(std::int64_t id) {
  if (!loaded_) load();
  if (id < counted_.first_id || id - counted_.first_id >= static_cast<std::int64_t>(days_.size())) return 0;
  return days_[static_cast<std::size_t>(id - counted_.first_id)];
}

// Reverses day_number: 20240315 gives 2024, then 202403 % 100 = 3, then 15. Pass a positive
// number: the minus sign of an opening has to be removed first, and -1 holds no day.
std::string BookingDays::day_text(std::int32_t n) {
  return fmt::format("{:04}-{:02}-{:02}", n / 10000, n / 100 % 100, n % 100);
}

bool BookingDays::find(std::int64_t id, std::string& date, bool& opening) {
  one_->bind(1, company_);
  one_->bind(2, id);
  const bool found = one_->executeStep();
  // When nothing is found, date and opening keep the values the caller gave them.
  if (found) {
    opening = one_->getColumn(0).getInt64() == 0;
    date = one_->getColumn(1).getString();
  }
  one_->reset();
  return found;
}

void BookingDays::load() {
  // Set before the early returns, so a range that cannot be held is not tried again; the array
  // stays empty and held answers 0 for every id.
  loaded_ = true;
  if (!counted_.any || counted_.last_id - counted_.first_id >= kMostHeld) return;
  const auto books = book_years(lease_, company_);
  if (!books) return;
  days_.assign(static_cast<std::size_t>(counted_.last_id - counted_.first_id + 1), 0);
  storage::CachedQuery dates(lease_,
                             "SELECT id, date FROM transactions INDEXED BY idx_transactions_year_ids WHERE company_id = "
                             "?1 AND fiscal_year = ?2 AND is_posted = 1 AND id BETWEEN ?3 AND ?4");
  storage::CachedQuery openings(lease_,
                                "SELECT id FROM transactions INDEXED BY idx_transactions_period WHERE company_id = ?1 "
                                "AND fiscal_year = ?2 AND period_number = 0 AND is_posted = 1 AND id BETWEEN ?3 AND ?4");
  for (std::int32_t y = start_.value_or(books->first); y <= std::min(year_, books->last); ++y) {
    load_year(dates, openings, y);
  }
}

void BookingDays::load_year(storage::CachedQuery& dates, storage::CachedQuery& openings, std::int32_t year) {
  for (auto* q : {&dates, &openings}) {
    (*q)->bind(1, company_);
    (*q)->bind(2, year);
    (*q)->bind(3, counted_.first_id);
    (*q)->bind(4, counted_.last_id);
  }
  while (dates->executeStep()) {
    days_[static_cast<std::size_t>(dates->getColumn(0).getInt64() - counted_.first_id)] = day_number(dates->getColumn(1));
  }
  dates->reset();
  // Must follow the dates, because it negates what they stored; in the other order the positive
  // day would overwrite the mark.
  while (openings->executeStep()) {
    auto& day = days_[static_cast<std::size_t>(openings->getColumn(0).getInt64() - counted_.first_id)];
    // An opening of 2024-01-01 becomes -20240101. One whose date was unreadable becomes -1, since
    // negating 0 would lose the mark.
    day = day == 0 ? -kOpeningOfAnyDay : -day;
  }
  openings->reset();
}

}  // namespace morvinta::books::open_items_paths
