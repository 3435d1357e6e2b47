#pragma once
// What the checks of a booking look up before it is stored, asked once for
// as long as the answer stands: the period that holds its date and its
// year's days (PeriodPlacement), the closed period or year it would enter, and
// whether the accounts, journal and relations it names exist. A posting
// that stores one booking asks through lookups of its own; a run of
// bookings in one write transaction (a batch, an entry import) shares one,
// so that its rows look up what they share once.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "books/booking_dates.hpp"
#include "core/dates.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// What a booking names that must exist in its company.
enum class BookingReference { Account, Journal, Relation };

// Reads only, on `conn`, and keeps what it read for its own life: no
// longer than one transaction that stores bookings only (no period,
// setting, account, journal or relation changes under it); the bookings
// stored beside change none of it, the plan of a year not yet made
// included. Not for sharing between threads.
class BookingLookups {
 public:
  BookingLookups(storage::Lease& conn, std::string_view company_id);

  const std::string& company() const { return company_; }
  PeriodPlacement& placement() { return placement_; }

  // The period named, when it is stored and Closed.
  std::optional<PeriodSlot> closed_named(std::int32_t fiscal_year, std::uint8_t period_number);
  // The first closed fiscal year (every stored period of it Closed) from
  // `fiscal_year` on.
  std::optional<std::int32_t> closed_year_from(std::int32_t fiscal_year);

  // The first of `ids` (in their order) that is no `kind` of the company;
  // what was found to exist is not asked again.
  std::optional<std::string> first_unknown(BookingReference kind, const std::vector<std::string>& ids);

 private:
  storage::Lease& conn_;
  std::string company_;
  PeriodPlacement placement_;
  std::map<std::pair<std::int32_t, std::uint8_t>, bool> named_closed_;
  std::map<std::int32_t, std::optional<std::int32_t>> closed_year_from_;
  std::map<BookingReference, std::set<std::string, std::less<>>> known_;
};

}  // namespace morvinta::books
