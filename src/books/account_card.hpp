#pragma once
// An account's card: the lines of one account in one fiscal year that its
// balance counts (account_balance), one by one, in date order, then booking
// number, then line number, and the balance carried into the year that no
// line of it holds. The posted bookings of the year, less the year-end
// closing booking (not_a_closing_booking_sql), as every balance reads them,
// on top of the year's start (year_opening.hpp): so the carried balance
// plus the card's debits less its credits is the balance.
#include <cstdint>
#include <functional>
#include <string>

#include <SQLiteCpp/Statement.h>

#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

struct AccountCardPage {
  std::int64_t offset = 0;  // lines to pass over
  std::int64_t limit = 0;   // lines to show at most
};

// The number of lines on the card; `on_rows` gets the statement of the
// page's lines, not yet stepped (the line's own columns, then "journal_id",
// "tx_date" and "tx_desc" of its booking), and is not called for a page
// that holds no line. The page comes from whichever index reads the fewer
// rows: the year's bookings in the card's order until the page is full
// (the first pages of a busy account), or the account's lines of the year
// sorted (a quiet account, a page deep into the year; only their keys
// where the page holds less than half of them).
// REQUIRES: a read transaction on `lease`, so that the count and the page
// see one moment. Throws SQLite::Exception.
std::int64_t account_card_lines(storage::Lease& lease, const std::string& company, const std::string& account_id,
                                std::int32_t fiscal_year, const AccountCardPage& page,
                                const std::function<void(SQLite::Statement&)>& on_rows);

// The balance the account starts the year with that no line of its card
// holds: where the year has no posted opening of its own, what its start
// carries from the years before; zero where it has one (the opening's
// lines are on the card). Debit positive. Throws SQLite::Exception.
core::Decimal account_card_carried(storage::Lease& lease, const std::string& company, const std::string& account_id,
                                   std::int32_t fiscal_year);

}  // namespace morvinta::books
