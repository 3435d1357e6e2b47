#pragma once
// Debit and credit per ledger account over the posted booking lines: the one
// grouped query under every balance, report total and worksheet. Each line
// counts with its base-currency amount where it has one, else its amount,
// summed exactly as decimal_sum sums, one sum per account as the lines are
// read (no line is held).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bookkeeping.hpp"
#include "core/decimal.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// Which lines count; an absent or empty field does not filter.
struct TotalsFilter {
  std::vector<std::int32_t> fiscal_years{};      // the bookings' fiscal years
  std::optional<std::int64_t> first_period{};    // the bookings' period numbers, bounds included
  std::optional<std::int64_t> last_period{};
  std::optional<std::string> first_date{};       // the bookings' dates ("%Y-%m-%d"), bounds included
  std::optional<std::string> last_date{};
  std::optional<core::AccountType> account_type{};
  std::optional<std::vector<std::string>> accounts{};  // only these accounts (an empty list: none)
  std::vector<std::int64_t> left_out{};                // bookings left out by id
  std::vector<std::string> left_out_with_line_on{};    // bookings with any line on these accounts are left out
  bool per_year = false;                               // one row per account and fiscal year
  // The year-end closing bookings are left out (closing_booking_ids_sql)
  // unless the close itself reads through its own closing booking.
  bool with_closing_bookings = false;
  // The date and period bounds leave a year's opening (its period-0
  // bookings) in, whatever day it carries: a balance at a day counts the
  // year's start (year_opening.hpp).
  bool bounds_spare_opening = false;

  static TotalsFilter year(std::int32_t fiscal_year) {
    TotalsFilter f;
    f.fiscal_years = {fiscal_year};
    return f;
  }
};

struct AccountTotal {
  std::string account_id{};
  std::string description{};
  core::AccountType account_type = core::AccountType::Balance;
  std::optional<std::string> category{};
  std::int32_t fiscal_year = 0;  // set when grouped per year, else 0
  core::Decimal debit{};         // "0" (scale 0) when the account has no debit line
  core::Decimal credit{};
  core::Decimal balance() const { return debit - credit; }
};

// One row per ledger account with a counted line (per account and year when
// `per_year`), ordered by account id in byte order, then year. Lines on an
// id that is no ledger account of the company are not counted.
// REQUIRES: the caller holds the lease for the whole report, in one read
// transaction when several reads must see one moment.
// Throws SQLite::Exception (a sum beyond the decimal range among them).
std::vector<AccountTotal> account_totals(storage::Lease& lease, std::string_view company, const TotalsFilter& filter);

// The balance of one account in a fiscal year as the trial balance gives
// it: the year's start (year_opening.hpp) and its movements up to and
// including `last_period` when given. The ledger's balance route; its card
// (account_card.hpp) lists the same lines beside the balance carried into a
// year without an opening of its own. NotFound ("LedgerAccount", id) when
// the company has no such account.
storage::AccountBalance account_balance(storage::Lease& lease, const std::string& company,
                                        const std::string& account_id, std::int32_t fiscal_year,
                                        std::optional<std::uint8_t> last_period);

// The year-end closing bookings, one definition for every reader of
// balances. The close of a year clears each profit-and-loss account into the
// result account and the result into equity, in one booking of the year
// that its mark names ("year_end_closing:<Y>", year_marks.hpp). Every figure
// of a year (an account's balance, the trial balance, a report, a total, a
// result) is read without that booking, so closing a year changes none of
// them: the result stays on the profit-and-loss accounts, and the next
// year's opening booking carries it in equity. A mark counts while its
// booking stands in the year the mark names.
//
// The SQL of the ids of the company's closing bookings, to put after
// "IN"/"NOT IN"; `company` is the placeholder the company is bound to
// ("?1", or "?" for a statement that numbers nothing). Uncorrelated, so
// SQLite reads the few marks once per statement.
std::string closing_booking_ids_sql(std::string_view company);
// "<booking>.id NOT IN (...)": the condition that leaves the closing bookings
// out, on the alias of the transactions table.
std::string not_a_closing_booking_sql(std::string_view booking, std::string_view company);

// Where a year begins, for every reader: year_opening.hpp.

}  // namespace morvinta::books
