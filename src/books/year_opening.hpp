#pragma once
// Where a fiscal year begins: the one definition every reader of balances
// uses. An account's balance at the start of year Y is
//  - Y's posted period-0 bookings (its opening, whatever their journal or
//    text), when Y has any posted period-0 booking at all: the opening is
//    then the record of every account's start, and an account it leaves out
//    starts at zero;
//  - else its balance at the end of Y-1, by the same rule, however many
//    years back: the posted bookings of every year since the latest year
//    with an opening (that opening included), or of every year before Y when
//    none has one. A balance-sheet account carries its balance; the results
//    of those years carry in the capital account (setting "capital_account"),
//    where the close would book them, so the start of a year balances as the
//    close's opening does. A profit-and-loss account starts every year at
//    zero.
// The year-end closing bookings are left out, as in every reader
// (account_totals.hpp). Held (unposted) bookings never count, so a held
// opening neither counts nor hides the year before.
// REQUIRES: the caller's lease, in one read transaction where several reads
// must see one moment. Throws SQLite::Exception.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "books/account_totals.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// The first and the last fiscal year of the company's bookings (posted or
// held), one step each into the index of the years; none without bookings.
struct BookYears {
  std::int32_t first = 0;
  std::int32_t last = 0;
};
std::optional<BookYears> book_years(storage::Lease& lease, std::string_view company);

// The latest fiscal year up to `year` with a posted period-0 booking: the
// opening the start of `year` rests on. None when no such year.
std::optional<std::int32_t> opening_year(storage::Lease& lease, std::string_view company, std::int32_t year);

// The balances at the start of `year`, one row per account that has one.
// Of `filter` only account_type and accounts apply (on the account a balance
// lands on). Rows from the opening's lines give their debit and credit; a
// carried balance stands net on one side.
std::vector<AccountTotal> year_start_totals(storage::Lease& lease, std::string_view company, std::int32_t year,
                                            const TotalsFilter& filter = {});

// What the start of `year` carries from the years before it, as
// year_start_totals gives it where the year has no posted opening of its
// own; nothing where it has one (the opening's lines are the year's).
std::vector<AccountTotal> carried_into_year(storage::Lease& lease, std::string_view company, std::int32_t year,
                                            const TotalsFilter& filter = {});

// What a year carries from open years before it is read from their lines
// once per connection and kept while the file stays as that connection saw
// it (no commit of another connection, no row changed by its own): asked
// again, the trial balance of such a year reads only its own lines. Off:
// every reading reads afresh (and keeps nothing), for the tests that
// compare with a fresh reading; what was kept stays for when it is on.
void keep_carried_totals(bool on);
// How many readings were answered from what was kept, since the start.
std::uint64_t carried_totals_answered_as_kept();

// The figures of `year` as the trial balance gives them: its start and its
// movements (the bookings of the year's periods), by account id. The date
// and period bounds of `filter` bound the movements only: the start counts
// whatever day its bookings carry. `filter.fiscal_years` and `per_year` are
// ignored.
std::vector<AccountTotal> year_totals(storage::Lease& lease, std::string_view company, std::int32_t year,
                                      const TotalsFilter& filter = {});

// The lines a balance at a day of `year` is read from, as a condition on
// the booking alias `booking` (transactions): the start's lines (the
// opening's, or those of the years since the latest opening) and the
// year's own. The caller adds the day's bound on the year's movements
// (year_movement_dated_sql) and keeps to balance-sheet accounts.
std::string year_balance_lines_sql(std::string_view booking, std::int32_t year, std::optional<std::int32_t> opening);
// "(<booking> is of an earlier year or of period 0, or dated up to <day>)":
// `day` is the placeholder or quoted text the day is bound to.
std::string dated_up_to_sql(std::string_view booking, std::int32_t year, std::string_view day);

}  // namespace morvinta::books
