#pragma once
// The ways the one reading of the open items (open_items.hpp) reads its
// lines, for open_items.cpp alone: the bookings counted told by number, and
// the two readings from the indexes of the relation lines by account that
// need them. REQUIRES: the caller's lease, in its read transaction. Throws
// SQLite::Exception.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "books/open_items.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::books::open_items_paths {

// The bookings the open items of `year` count when they start from `start`
// (open_items_start_year; none: the books' first year).
CountedBookings counted_bookings(storage::Lease& lease, const std::string& company, std::optional<std::int32_t> start,
                                 std::int32_t year);

// The numbers of the bookings passed over, as the JSON array json_each reads.
std::string passed_over_list(const CountedBookings& counted);

// Adds a line's amount to the debit or credit of `item` by its side, as
// decimal_sum sums in SQL: none and a text that is no amount add nothing, a
// sum past the decimal's range is an error, never a wrapped figure.
void add_line_amount(OpenItem& item, const SQLite::Column& side, const SQLite::Column& amount);

// "WITH RECURSIVE invoice_accounts(id) AS ...": the accounts the company's
// invoice lines stand on, one seek each into the index of the invoice lines
// by account (a chart holds many accounts, its invoice lines a few), so
// that one relation's invoice lines are read from that index by a seek per
// account. `company` is the placeholder of the company.
std::string invoice_accounts_sql(const std::string& company);

// Whether the question is one relation's items by invoice that the invoice
// lines' index alone answers (whatever the day of the last year), where the
// bookings counted can be told by number.
bool relation_invoices_by_index(const OpenItemsAsked& asked);

// Those items, read so; in invoice and account order.
void relation_invoice_items(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked,
                            const CountedBookings& counted, const std::function<void(OpenItem&)>& each);

// Whether the question is every relation's items by invoice in order with
// no day, band, last date or name: read per account from the indexes of
// the relation lines, where the bookings counted can be told by number.
bool relations_in_order_by_index(const OpenItemsAsked& asked);

// Those items, read so, in the order promised.
void items_in_order_by_index(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked,
                             std::optional<std::int32_t> start, const CountedBookings& counted,
                             const std::function<void(OpenItem&)>& each);

// The dates of the bookings counted, for a reading that needs those of
// many: read at the first ask from the index of the posted bookings by
// year, each counted year's range of numbers in order, the openings
// (period 0) marked; a date held as the number YYYYMMDD where it is written
// so. A date written otherwise, a booking not found there, or numbers too
// spread to hold is sought on its own. Not shared between threads.
class BookingDays {
 public:
  BookingDays(storage::Lease& lease, const std::string& company, const CountedBookings& counted,
              std::optional<std::int32_t> start, std::int32_t year);

  // What is held of booking `id`: its date as YYYYMMDD, a negative number
  // for an opening, 0 when it is not held (find then seeks it).
  std::int32_t held(std::int64_t id);
  static std::string day_text(std::int32_t n);

  // The booking's date and whether it is an opening, sought on its own;
  // false where there is no such booking.
  bool find(std::int64_t id, std::string& date, bool& opening);

 private:
  void load();
  void load_year(storage::CachedQuery& dates, storage::CachedQuery& openings, std::int32_t year);

  storage::Lease& lease_;
  const std::string& company_;
  const CountedBookings& counted_;
  std::optional<std::int32_t> start_;
  std::int32_t year_;
  storage::CachedQuery one_;
  bool loaded_ = false;
  std::vector<std::int32_t> days_;  // by number from the first counted; 0: not held, negative: an opening
};

}  // namespace morvinta::books::open_items_paths
