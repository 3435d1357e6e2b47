#pragma once
// Debit and credit per ledger account over the posted booking lines: the one
// grouped query under every balance, report total and worksheet. Each line
// counts with its base-currency amount where it has one, else its amount,
// summed exactly (decimal_sum) in SQL.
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
  std::vector<std::int64_t> left_out{};                // bookings left out by id (e.g. a year's closing booking)
  std::vector<std::string> left_out_with_line_on{};    // bookings with any line on these accounts are left out
  bool per_year = false;                               // one row per account and fiscal year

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

// The movement of one account in a fiscal year, up to and including
// `last_period` when given (the ledger's balance route). NotFound
// ("LedgerAccount", id) when the company has no such account.
storage::AccountBalance account_balance(storage::Lease& lease, const std::string& company,
                                        const std::string& account_id, std::int32_t fiscal_year,
                                        std::optional<std::uint8_t> last_period);

// The closing bookings of the year-end close of these fiscal years, the ones
// that exist: a report of a year leaves them out, so closing changes no
// report of the year.
std::vector<std::int64_t> closing_bookings(storage::Lease& lease, const std::string& company,
                                           const std::vector<std::int32_t>& fiscal_years);

// Every opening booking a year-end close made for the company. Each carries
// balances that the earlier years' own lines already hold, so a running
// total over several years leaves them out.
std::vector<std::int64_t> year_end_openings(storage::Lease& lease, const std::string& company);

}  // namespace morvinta::books
