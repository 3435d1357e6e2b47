/*
 * Carries the balance sheet of a closed year into period 0 of the next. closing_balances moves the
 * year's result to equity and clears out tiny remainders; carry_into_next_year then books the
 * outcome as an opening, or, where a posted opening stands, books only the differences. The date
 * helpers take a year's bounds from its stored periods and fall back on dates the caller derives
 * from the start month. Balances are debit minus credit throughout, so a positive one is a debit.
 * Database work runs on the caller's lease.
 */
#include "modules/periods/yearend_carry.hpp"

#include <set>

#include "books/system_journals.hpp"
#include "books/account_totals.hpp"
#include "books/journal_service.hpp"
#include "books/year_marks.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::periods {

namespace {

using core::Date;
using core::Decimal;
using core::DebitCredit;
using storage::CachedQuery;
using storage::Lease;

// Balances smaller than this get no opening line of their own; closing_balances gathers them on
// the capital account.
const Decimal kOpeningLineThreshold = Decimal::from_scaled(1, 3);  // 0.001

// The length of a month of a year the calendar may not hold: the leap years
// repeat every 400 years, so the refusal can still name the right day.
unsigned month_length(std::int64_t year, unsigned month) {
  // The second remainder keeps negative years in range: -1 gives 399 and so 2399, while 10000
  // gives 2000, a leap year like itself.
  return core::days_in_month(static_cast<int>(2000 + ((year % 400) + 400) % 400), month);
}

// The statement must take the company and year as ?1 and ?2 and select the period number first and
// the date second. No row, a date that is not text and a malformed date all give nullopt; `period`
// is written only along with a valid day.
std::optional<Date> period_day(Lease& lease, const std::string& sql, const std::string& company, std::int32_t year,
                               std::int64_t* period = nullptr) {
  CachedQuery q(lease, sql);
  q->bind(1, company);
  q->bind(2, year);
  if (!q->executeStep() || !q->getColumn(1).isText()) return std::nullopt;
  const auto day = Date::try_parse_strict(q->getColumn(1).getString());
  if (day && period) *period = q->getColumn(0).getInt64();
  return day;
}

// Per account, debit minus credit of the posted period-0 bookings of a year.
Balances standing_opening(Lease& lease, const std::string& company, std::int32_t fiscal_year) {
  auto filter = books::TotalsFilter::year(fiscal_year);
  filter.first_period = 0;
  filter.last_period = 0;
  Balances out;
  for (const auto& row : books::account_totals(lease, company, filter)) out.emplace(row.account_id, row.balance());
  return out;
}

// r.year is the year being closed, so the booking belongs to the year after it. The lines are left
// for the caller to add.
core::Transaction opening_shell(const CarryRequest& r, std::string description) {
  core::Transaction t;
  t.company_id = r.company;
  t.journal_id = r.opening_journal;
  t.description = std::move(description);
  t.period_number = 0;
  t.fiscal_year = r.year + 1;
  t.date = r.opening_date;
  return t;
}

// Called only once there are lines to book, so a carry with nothing to do does not touch the
// journals.
void ensure_opening_journal(Lease& lease, const CarryRequest& r) {
  books::ensure_system_journal(lease, r.company, r.opening_journal, books::kOpeningJournal);
}

// Zero would come out as Credit; both callers skip zero amounts before they ask for a side.
DebitCredit side_of(const Decimal& balance) { return balance.is_positive() ? DebitCredit::Debit : DebitCredit::Credit; }

}  // namespace

core::TransactionLine booking_line(std::int64_t nr, std::string account, const Date& date, std::string text,
                                   Decimal amount, DebitCredit side) {
  core::TransactionLine line;
  line.line_nr = nr;
  line.account_id = std::move(account);
  line.effective_date = date;
  line.description = std::move(text);
  line.amount = amount;
  line.debit_credit = side;
  return line;
}

// The year is named after the calendar year it starts in. Start month 4 and year 2024 give 31
// March 2025; start month 3 and year 2023 give 29 February 2024. Start month 0 or 1 means a
// calendar year.
YearEnd year_end_by_setting(std::int32_t year, unsigned start_month) {
  if (start_month <= 1) return {12, core::checked_date_from_ymd(year, 12, 31)};
  // Widened before adding, so the largest 32-bit year does not overflow and reaches the date check
  // as it is.
  const std::int64_t last_year = std::int64_t{year} + 1;
  const unsigned month = start_month - 1;
  return {12, core::checked_date_from_ymd(last_year, month, month_length(last_year, month))};
}

// The day after year_end_by_setting: start month 4 and year 2024 give 1 April 2025. Start month 0
// counts as January here too.
Date next_year_start_by_setting(std::int32_t year, unsigned start_month) {
  return core::checked_date_from_ymd(std::int64_t{year} + 1, start_month < 1 ? 1 : start_month, 1);
}

// The stored period with the highest number decides, so a year with more than twelve periods ends
// where its last one does. The bound of 255 lets the number fit the 8-bit field, and period 0 is
// left out because it holds the openings.
YearEnd year_end_of(Lease& lease, const std::string& company, std::int32_t year, const YearEnd& fallback) {
  std::int64_t period = 0;
  const auto day = period_day(lease,
                              "SELECT period_number, end_date FROM fiscal_periods WHERE company_id = ?1 AND "
                              "fiscal_year = ?2 AND period_number BETWEEN 1 AND 255 ORDER BY period_number DESC LIMIT 1",
                              company, year, &period);
  if (!day) return fallback;
  return {static_cast<std::uint8_t>(period), *day};
}

Date year_start_of(Lease& lease, const std::string& company, std::int32_t year, const Date& fallback) {
  return period_day(lease,
                    "SELECT period_number, start_date FROM fiscal_periods WHERE company_id = ?1 AND "
                    "fiscal_year = ?2 AND period_number BETWEEN 1 AND 255 ORDER BY period_number LIMIT 1",
                    company, year)
      .value_or(fallback);
}

// Finds openings that wait for approval: not posted, with a pending hard request on the booking
// itself and not on a change to it. EXISTS yields a booking once even if several requests match.
std::vector<std::int64_t> held_opening_bookings(Lease& lease, const std::string& company, std::int32_t fiscal_year) {
  CachedQuery q(lease,
                "SELECT t.id FROM transactions t WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND "
                "t.period_number = 0 AND t.is_posted = 0 AND EXISTS (SELECT 1 FROM approval_requests r WHERE "
                "r.company_id = t.company_id AND r.transaction_id = t.id AND r.pending_change_id IS NULL AND "
                "r.mode = 'hard' AND r.status = 'pending') ORDER BY t.id");
  q->bind(1, company);
  q->bind(2, fiscal_year);
  std::vector<std::int64_t> out;
  while (q->executeStep()) out.push_back(q->getColumn(0).getInt64());
  return out;
}

// Openings still held for approval do not count here; held_opening_bookings finds those.
bool has_posted_opening(Lease& lease, const std::string& company, std::int32_t fiscal_year) {
  CachedQuery q(lease,
                "SELECT 1 FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number = 0 AND "
                "is_posted = 1 LIMIT 1");
  q->bind(1, company);
  q->bind(2, fiscal_year);
  return q->executeStep();
}

Balances closing_balances(Lease& lease, const std::string& company, std::int32_t year,
                          const std::string& capital_account, const Decimal& result) {
  return closing_balances(account_balances(lease, company, year, "Balance"), capital_account, result);
}

// Works on its own copy of the balances. With capital at -1000 and a profit of 500, capital
// becomes -1500; an account missing from the map starts at zero.
Balances closing_balances(Balances balances, const std::string& capital_account, const Decimal& result) {
  balances[capital_account] -= result;  // a profit is credited to equity
  Balances carried;
  Decimal residue;
  for (const auto& [account, balance] : balances) {
    // Tiny balances are moved, not dropped: 0.0004 and -0.0001 add 0.0003 to capital. The carried
    // total therefore equals the total before, and an opening that balanced still does.
    if (balance.abs() < kOpeningLineThreshold) {
      residue += balance;
    } else {
      carried[account] = balance;
    }
  }
  if (!residue.is_zero()) carried[capital_account] += residue;
  return carried;
}

// Has two courses, chosen by whether a posted opening stands. Without one, all closing balances
// are booked; with one, it is left untouched and a further booking makes up the difference. If no
// line results, nothing is written on either course.
Carried carry_into_next_year(Lease& lease, const CarryRequest& r) {
  const std::int32_t next = r.year + 1;
  Carried out;
  out.found_opening = has_posted_opening(lease, r.company, next);
  if (!out.found_opening) {
    auto opening = opening_shell(r, opening_description(next));
    std::int64_t nr = 0;
    for (const auto& [account, balance] : r.closing) {
      if (balance.is_zero()) continue;
      opening.lines.push_back(
          booking_line(++nr, account, r.opening_date, "Opening balance", balance.abs(), side_of(balance)));
    }
    if (opening.lines.empty()) return out;
    ensure_opening_journal(lease, r);
    // The booking is made first because its id is what the mark records. There is one opening mark
    // per closed year.
    set_mark(lease, r.company, opening_mark(r.year), books::create_transaction_in(lease, opening));
    out.opening_generated = true;
    return out;
  }

  // What stands is corrected to the closing balances, account by account.
  const Balances standing = standing_opening(lease, r.company, next);
  // The union of both sides is needed: an account that stands in the opening but has no closing
  // balance any more must be brought back to zero.
  std::set<std::string> accounts;
  for (const auto& [account, balance] : r.closing) accounts.insert(account);
  for (const auto& [account, balance] : standing) accounts.insert(account);
  auto correction = opening_shell(r, opening_description(next) + " - correction to closing " + std::to_string(r.year));
  std::int64_t nr = 0;
  for (const auto& account : accounts) {
    const auto want = r.closing.find(account);
    const auto have = standing.find(account);
    // Closing minus standing, a missing side counting as zero. Closing 1200 against standing 1000
    // gives a debit of 200; standing -300 with no closing balance gives a debit of 300. Posted
    // corrections are part of what stands, so a repeated carry books only what has changed since.
    const Decimal difference = (want == r.closing.end() ? Decimal{} : want->second) -
                               (have == standing.end() ? Decimal{} : have->second);
    if (difference.is_zero()) continue;
    correction.lines.push_back(booking_line(++nr, account, r.opening_date, "Opening balance correction",
                                            difference.abs(), side_of(difference)));
    out.corrections.push_back({account, side_of(difference), difference.abs()});
  }
  if (correction.lines.empty()) return out;
  ensure_opening_journal(lease, r);
  const std::int64_t id = books::create_transaction_in(lease, correction);
  // The id is part of the mark's name, so a year can have several corrections without one
  // overwriting another's mark; the booking must exist before the mark can be named.
  set_mark(lease, r.company, correction_mark(r.year, id), id);
  return out;
}

}  // namespace morvinta::periods
