#pragma once
// The open items of the receivables and payables: what is open per account,
// relation and invoice, as the books hold it on a day of a fiscal year. The
// one reading behind the debtors, creditors and ageing reports, the
// liquidity forecast, the bank's open items and the statement matcher.
// The items start where the trial balance starts the year: from the
// latest year up to the one read with an opening of its own (a posted
// period-0 booking other than those a close booked, its opening and the
// corrections of it, year_marks.hpp), its opening included and nothing of
// the years before it; without such a year, from the books' first year.
// An opening the close booked (and corrected) carries the year before's
// closing balances on no relation, so the items of the
// year before stand on beside it: an invoice of December still stands in
// January whether the year before is closed or not. The lines read are
// those of the years from that start up to the year read, its bookings
// dated up to the day; the year-end closing bookings are left out and held
// bookings never count. Each line counts with its base-currency amount
// where it has one. So the open items of an account add up to its
// trial-balance balance of that day less the lines read that name no
// relation (nor, where invoices are asked, an invoice): a typed opening
// that restates an item under another key, or only part of it, counts as
// the trial balance counts it, once.
// REQUIRES: the caller's lease, in the report's one read transaction.
// Throws SQLite::Exception.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// The bookings the open items of one moment count (posted, of the years
// from the start year up to the one read, no year-end closing), told by
// their numbers: those from `first_id` to `last_id` but the few in between
// that do not count. Lets a relation's invoice lines be read from their
// index alone. `usable` is false where those few are too many (bookings of
// other years mixed among them), and the lines are then joined to their
// bookings instead.
struct CountedBookings {
  bool any = false;  // no booking counts when false
  bool usable = true;
  std::int64_t first_id = 0, last_id = 0;
  std::vector<std::int64_t> passed_over;  // sorted
};

// What the readings of one moment (one company, one fiscal year read)
// share: the year the items start from and the bookings counted, each
// filled by the first reading that needs it and kept for the next ones (a
// statement upload reads the items of each paying relation). Held by the
// caller; not shared between threads.
struct OpenItemsMoment {
  std::optional<std::optional<std::int32_t>> start_year;  // as open_items_start_year gives it
  std::optional<CountedBookings> counted;                 // of that start year and the year read
};

struct OpenItemsAsked {
  std::vector<std::string> account_patterns;  // LIKE patterns over account ids; any one matching counts
  std::int32_t fiscal_year = 0;               // the items as they stand in this year
  std::optional<core::Date> as_of;            // its bookings up to this day; none: the whole year
  bool by_invoice = false;                    // one item per invoice, else one per account and relation
  bool need_relation = true;                  // lines without a relation left out
  bool need_invoice = false;                  // lines without an invoice (or an empty one) left out
  // Each item split by the age of its bookings' dates against this day (an
  // opening's line by its own date: an item carried into it ages from its
  // invoice):
  // band 0 up to 30 days (and later days), 1 up to 60, 2 up to 90, 3 older;
  // a date that does not read ages 0.
  std::optional<core::Date> aged_against;
  bool with_relation_names = true;  // each item with its relation's name
  bool with_last_date = false;      // each item with the latest effective date of its lines
  bool with_first_date = false;     // each item with the earliest one
  // Each item whose lines do not cancel with the earliest day its lines age
  // from, as the ageing reads them: an opening's line (period 0) from its
  // own effective date, any other from its booking's date.
  bool with_aged_from = false;
  std::optional<std::string> relation_id;  // only this relation's lines
  // Items handed over in order of account, relation, invoice (none first)
  // and band, each once; else in no particular order.
  bool in_order = false;
  // What the readings of this moment share, looked up by the first that
  // needs it; none: looked up for this reading alone.
  OpenItemsMoment* moment = nullptr;
};

struct OpenItem {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::optional<std::string> relation_name;  // the relation's name, none when the company has no such relation
  std::optional<std::string> invoice_ref;    // set when asked by invoice
  int band = 0;
  core::Decimal debit{}, credit{};
  std::optional<std::string> last_effective_date;   // the latest of its lines, when asked
  std::optional<std::string> first_effective_date;  // the earliest, when asked
  std::optional<std::string> aged_from;             // with_aged_from's day, when asked and the item is open
  core::Decimal balance() const { return debit - credit; }
};

// The one reading of the open items, behind every reader of them: each
// item asked (and band) handed to `each` as it is read, none held, items
// whose lines cancel among them; an empty invoice and none are one item.
// Where the question allows it the lines are read from the indexes that
// hold them by account, relation and invoice, the bookings counted told by
// number; else they are grouped joined to their bookings, and with
// `in_order` that grouping throws SQLite::Exception where its rows come out
// of order.
void read_open_items(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked,
                     const std::function<void(OpenItem&)>& each);

// The first fiscal year whose lines the open items of `year` read: the
// latest year up to it with an opening of its own, none when no year has
// one (every year up to it counts).
std::optional<std::int32_t> open_items_start_year(storage::Lease& lease, const std::string& company,
                                                  std::int32_t year);

}  // namespace morvinta::books
