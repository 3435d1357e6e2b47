#pragma once
// Where a booking's date lies among the company's fiscal periods, stored or
// not yet made: the periods that hold a range of days (a VAT month or
// quarter is the periods holding its days, whatever month the fiscal year
// starts in), the period a date is booked in, and the rule that a
// booking's date lies in its own fiscal year.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/bookkeeping.hpp"
#include "core/dates.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

struct PeriodSlot {
  std::int32_t fiscal_year = 0;
  std::int64_t period_number = 0;
  friend auto operator<=>(const PeriodSlot&, const PeriodSlot&) = default;
};

// The slots as a JSON array of [fiscal_year, period_number] pairs, to bind
// for json_each.
std::string period_slots_json(const std::vector<PeriodSlot>& slots);

// A period with its days: a stored one's own, or those that making its
// fiscal year would give it.
struct PlacedPeriod {
  PeriodSlot slot;
  core::Date first, last;
  bool stored = false;
};

// The one keeper of which period holds a day and which days a (fiscal
// year, period) holds, for every writer that places a booking and every
// reader that counts bookings by their days, for a year not yet made as
// well:
// - a stored period (number 1 and up) holds its own days, the first by
//   year and number where periods overlap;
// - a day no stored period holds lies in the period that making its year
//   now would give it (storage::planned_fiscal_year), before the first
//   stored year as after the last: the year is its start month's
//   (setting fiscal_year_start_month), or the one on from a stored year
//   that ends before the day (back from one that starts after it);
// - for a company that keeps no periods, or where that year cannot be made
//   (stored periods that the start month does not lay out), the start
//   month lays the year out in calendar months;
// - a day that neither a stored period nor that plan holds, in a start-month
//   year that is stored (a gap the stored periods leave), is refused
//   Validation "error.booking.date_outside_fiscal_year|..." naming that
//   year.
// Reads only, on `conn`; what it read is kept for its own life, so it
// serves one request or one write and no longer (BookingLookups keeps one
// for a run of bookings in one transaction: a plan depends on the stored
// periods and the start month alone, not on the bookings beside a year).
// Not for sharing between threads.
class PeriodPlacement {
 public:
  PeriodPlacement(storage::Lease& conn, std::string_view company_id);
  // The placement a start month not (yet) stored would give.
  PeriodPlacement(storage::Lease& conn, std::string_view company_id, unsigned start_month);

  // The period that holds `date`.
  PlacedPeriod holding(const core::Date& date);
  // The periods of a fiscal year, ascending: its stored ones, else those
  // making it would give, else its start month's calendar months.
  std::vector<PlacedPeriod> of_year(std::int32_t fiscal_year);
  // The periods whose first day lies in first..last, ascending (no period
  // runs over more than one calendar month, so a month's periods are those
  // that begin in it). A day that no period can hold is in none.
  std::vector<PeriodSlot> beginning_in(const core::Date& first, const core::Date& last);

  // The first and last day ("%Y-%m-%d") of a fiscal year's stored periods
  // (numbers 1 and up); none when it has none.
  struct StoredDays {
    std::string first, last;
  };
  const std::optional<StoredDays>& stored_year(std::int32_t fiscal_year);
  // The stored period (number 1 and up) that holds `date`, the first by
  // year and number where periods overlap.
  const std::optional<PlacedPeriod>& stored_holding(const core::Date& date);

 private:
  void read_company();
  const std::vector<storage::PlannedPeriod>& planned(std::int32_t fiscal_year);
  std::vector<PlacedPeriod> stored_periods_of(std::int32_t fiscal_year);
  PlacedPeriod by_start_month(std::int32_t fiscal_year, const core::Date& date) const;

  storage::Lease& conn_;
  std::string company_;
  bool company_read_ = false;
  std::optional<unsigned> start_month_given_;
  unsigned start_month_ = 1;
  std::optional<std::string> first_stored_day_;
  std::map<std::int32_t, std::optional<StoredDays>> stored_years_;
  std::map<std::int32_t, std::vector<storage::PlannedPeriod>> planned_;
  std::map<core::Date, std::optional<PlacedPeriod>> stored_holding_;
};

// The stored period (number 1 and up) that holds `date`, the first by year
// and number where periods overlap; none when no stored period holds it.
std::optional<PeriodSlot> stored_period_holding(storage::Lease& conn, std::string_view company_id,
                                                const core::Date& date);

// A booking whose date lies in another period than the one it names: the
// period named with its days (its stored ones, else those making its year
// now would give; empty where its year has no period of that number) and
// the period holding its date (PeriodPlacement's; none for a day of a
// stored year that none of its periods holds).
struct DateInOtherPeriod {
  std::int32_t fiscal_year = 0;
  std::int64_t period_number = 0;  // the booking's
  std::string period_first, period_last;
  std::optional<PeriodSlot> date_period;  // the period holding its date
  std::string date;
};

// A booking (period 1 and up) names its period and is taken and kept there
// whatever its date, before and after its year is made: its date is only
// warned of, where the period holding it is not the one named (of the
// named year, of another, or of a year not yet made). An opening (period
// 0) is not judged. Reads only.
std::optional<DateInOtherPeriod> booking_date_warning(storage::Lease& conn, const core::Transaction& booking);
// The same through what `known` (of the booking's company) has read.
std::optional<DateInOtherPeriod> booking_date_warning(PeriodPlacement& known, const core::Transaction& booking);

// The fiscal years, numbered as a company whose years start in
// `start_month` numbers them, of those of `days` that no stored period
// holds: the years to make before bookings of those days can be placed by
// their dates.
std::set<std::int32_t> fiscal_years_of_unheld_days(storage::Lease& conn, std::string_view company_id,
                                                   const std::set<core::Date>& days, unsigned start_month);

// The period of a booking that names none of its own (the routes that
// date a booking themselves): PeriodPlacement's period holding its date,
// with its refusal; not `stored` where a plan chose it. Reads only.
PlacedPeriod place_booking_date(storage::Lease& conn, std::string_view company_id, const core::Date& date);

// The stored period that holds `date` when it is Open, for what a draft
// proposes; none when no stored period holds it or the one that does is
// Closed.
std::optional<PeriodSlot> open_period_holding(storage::Lease& conn, std::string_view company_id,
                                              const core::Date& date);

// Gives a booking (not an opening) the fiscal year and period of the stored
// period that holds its date, when one does; else leaves them as they are.
void place_booking_by_date(storage::Lease& conn, core::Transaction& booking);

// The periods of a fiscal year, one per month: numbers 1 to N (N the
// number of its last stored period, at least twelve) with the short label
// of the month each holds ("jan" .. "dec"): the month its stored period
// starts in, else the calendar month of the number.
struct YearMonths {
  std::vector<std::string> labels;  // labels[i] names period i + 1
  std::size_t count() const { return labels.size(); }
};
YearMonths fiscal_year_months_of(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year);
// Their number alone: the number of the year's last stored period, at
// least twelve.
std::size_t fiscal_year_month_count(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year);

}  // namespace morvinta::books
