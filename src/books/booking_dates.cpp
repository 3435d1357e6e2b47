/*
 * Finds the fiscal year and period a date belongs to: from the stored periods first, then from the
 * plan of a year not yet stored, and last from the start month alone. PeriodPlacement does this
 * for many dates of one company and remembers what it looked up, so periods stored or changed
 * later may go unseen by the same object. The free functions either go through such an object or
 * query the stored periods directly. Period 0 stands apart: the queries here take numbers from 1
 * up, and a booking in it is neither moved nor warned about.
 */
#include "books/booking_dates.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::books {

namespace {

struct YearDays {
  std::string first, last;
};

// The first and last day of a fiscal year's stored periods (numbers 1 and
// up); none when it has none.
std::optional<YearDays> stored_year_days(storage::Lease& conn, const std::string& company_id,
                                         std::int32_t fiscal_year) {
  storage::CachedQuery q(conn,
                         "SELECT MIN(start_date), MAX(end_date) FROM fiscal_periods WHERE company_id = ?1 AND "
                         "fiscal_year = ?2 AND period_number >= 1");
  q->bind(1, company_id);
  q->bind(2, fiscal_year);
  // An aggregate without GROUP BY gives one row even when nothing matches, so a year without
  // periods shows as a NULL first day, not as a missing row.
  if (!q->executeStep() || q->getColumn(0).isNull()) return std::nullopt;
  return YearDays{q->getColumn(0).getString(), q->getColumn(1).getString()};
}

// The message is a key followed by its values; a year or slot that is not known leaves its value
// empty rather than dropping the pair.
[[noreturn]] void refuse_outside(const std::string& date, std::int32_t fiscal_year, const std::optional<YearDays>& year,
                                 const std::optional<PeriodSlot>& holding) {
  throw core::ApiError::validation(fmt::format(
      "error.booking.date_outside_fiscal_year|date={}&fiscal_year={}&year_start={}&year_end={}&date_fiscal_year={}",
      date, fiscal_year, year ? year->first : std::string(), year ? year->last : std::string(),
      holding ? std::to_string(holding->fiscal_year) : std::string()));
}

}  // namespace

// Each slot becomes a pair of year and number: 2024/1 and 2024/2 give [[2024,1],[2024,2]], and no
// slots give [].
std::string period_slots_json(const std::vector<PeriodSlot>& slots) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& s : slots) list.push_back(nlohmann::json::array({s.fiscal_year, s.period_number}));
  return list.dump();
}

PeriodPlacement::PeriodPlacement(storage::Lease& conn, std::string_view company_id)
    : conn_(conn), company_(company_id) {}

// The start month given here is used in place of the company's setting when read_company runs.
PeriodPlacement::PeriodPlacement(storage::Lease& conn, std::string_view company_id, unsigned start_month)
    : conn_(conn), company_(company_id), start_month_given_(start_month) {}

// Read only once a day is met that no stored period holds: a date a stored
// period holds, as most are, costs the one look-up.
void PeriodPlacement::read_company() {
  if (company_read_) return;
  company_read_ = true;
  storage::with_storage_errors([&] {
    start_month_ = start_month_given_ ? *start_month_given_
                                      : storage::fiscal_year_start_month(
                                            storage::get_setting(conn_, company_, "fiscal_year_start_month", "1"));
    storage::CachedQuery first(conn_,
                               "SELECT MIN(start_date) FROM fiscal_periods WHERE company_id = ?1 AND period_number >= 1");
    first->bind(1, company_);
    // Stays empty when the company stores no period, which holding() takes as the sign to lay out
    // years by the start month alone.
    if (first->executeStep() && !first->getColumn(0).isNull()) first_stored_day_ = first->getColumn(0).getString();
  });
}

// A year without periods is remembered as an empty entry, so of_year() can tell "looked up, none
// stored" from "not looked up yet".
const std::optional<PeriodPlacement::StoredDays>& PeriodPlacement::stored_year(std::int32_t fiscal_year) {
  auto it = stored_years_.find(fiscal_year);
  if (it == stored_years_.end()) {
    const auto days = storage::with_storage_errors([&] { return stored_year_days(conn_, company_, fiscal_year); });
    std::optional<StoredDays> own;
    if (days) own = StoredDays{days->first, days->last};
    it = stored_years_.emplace(fiscal_year, std::move(own)).first;
  }
  return it->second;
}

const std::vector<storage::PlannedPeriod>& PeriodPlacement::planned(std::int32_t fiscal_year) {
  auto it = planned_.find(fiscal_year);
  if (it == planned_.end()) {
    std::vector<storage::PlannedPeriod> plan;
    try {
      plan = storage::planned_fiscal_year(conn_, company_, fiscal_year, start_month_);
    } catch (const core::ApiError& e) {
      // Only a storage failure goes up. Any other refusal is kept as an empty plan, so the year is
      // not planned again for the next date.
      if (e.kind() == core::ApiErrorKind::Storage) throw;
      plan.clear();  // periods stored apart from the start month: it alone decides
    }
    it = planned_.emplace(fiscal_year, std::move(plan)).first;
  }
  return it->second;
}

const std::optional<PlacedPeriod>& PeriodPlacement::stored_holding(const core::Date& date) {
  auto it = stored_holding_.find(date);
  if (it != stored_holding_.end()) return it->second;
  auto held = storage::with_storage_errors([&]() -> std::optional<PlacedPeriod> {
    // Both end days count as inside. Where stored periods overlap, the lowest year and then the
    // lowest number wins; stored_period_holding and open_period_holding order their rows the same
    // way, so all three settle on the same period for a date.
    storage::CachedQuery q(conn_,
                           "SELECT fiscal_year, period_number, start_date, end_date FROM fiscal_periods "
                           "WHERE company_id = ?1 AND period_number >= 1 AND start_date <= ?2 AND end_date >= ?2 "
                           "ORDER BY fiscal_year, period_number LIMIT 1");
    q->bind(1, company_);
    q->bind(2, date.to_string());
    if (!q->executeStep()) return std::nullopt;
    const auto first = core::Date::try_parse(q->getColumn(2).getString());
    const auto last = core::Date::try_parse(q->getColumn(3).getString());
    // A stored bound that does not parse is replaced by the date asked for; the slot itself still
    // stands.
    return PlacedPeriod{{q->getColumn(0).getInt(), q->getColumn(1).getInt64()},
                        first.value_or(date),
                        last.value_or(date),
                        true};
  });
  return stored_holding_.emplace(date, std::move(held)).first->second;
}

// Counts months from the start month: with start month 4, April gives (4 + 12 - 4) % 12 + 1 = 1
// and March gives 12. Adding 12 first keeps the unsigned subtraction from wrapping in the months
// before the start.
PlacedPeriod PeriodPlacement::by_start_month(std::int32_t fiscal_year, const core::Date& date) const {
  const auto month = static_cast<unsigned>(date.month());
  return PlacedPeriod{{fiscal_year, static_cast<std::int64_t>((month + 12 - start_month_) % 12 + 1)},
                      date.first_of_month(),
                      date.end_of_month(),
                      false};
}

PlacedPeriod PeriodPlacement::holding(const core::Date& date) {
  if (const auto& held = stored_holding(date)) return *held;
  read_company();
  const auto month = static_cast<unsigned>(date.month());
  // A fiscal year bears the number of the calendar year it starts in: with start month 4,
  // 2024-03-31 is in 2023 and 2024-04-01 in 2024.
  const std::int32_t own = month >= start_month_ ? date.year() : date.year() - 1;
  // No year is stored: each is laid out by the start month alone.
  if (!first_stored_day_) return by_start_month(own, date);
  const std::string text = date.to_string();
  // The year the date would fall in were it made now: its start month's,
  // or the one on from a stored year that ends before the date (or back
  // from one that starts after it), before the first stored year as after
  // the last.
  std::int32_t year = own;
  // Dates compare as text because year-month-day order is also calendar order. With start month 1
  // and a stored 2024 that ends on 2024-06-30, the date 2024-08-10 moves on to 2025; if that year
  // is not stored the walk stops there and its plan is searched. The step limit ends a walk that
  // would otherwise swing between two stored years when the date lies in a gap between them.
  for (int step = 0; step < 4; ++step) {
    const auto& days = stored_year(year);
    if (!days) break;
    if (text > days->last) {
      ++year;
    } else if (text < days->first) {
      --year;
    } else {
      break;
    }
  }
  if (!stored_year(year)) {
    for (const auto& p : planned(year)) {
      if (p.first <= date && date <= p.last) return PlacedPeriod{{year, p.period_number}, p.first, p.last, false};
    }
  }
  // The date's own year is stored, yet neither a stored period nor a plan has the day, as when a
  // month is missing between its periods. The start month may not overrule stored days, so this
  // throws. beginning_in and booking_date_warning catch it and take the day as in no period;
  // place_booking_date lets it through.
  if (const auto& days = stored_year(own)) {
    refuse_outside(text, own, YearDays{days->first, days->last}, std::nullopt);
  }
  return by_start_month(own, date);
}

std::vector<PlacedPeriod> PeriodPlacement::stored_periods_of(std::int32_t fiscal_year) {
  std::vector<PlacedPeriod> out;
  storage::with_storage_errors([&] {
    storage::CachedQuery q(conn_,
                           "SELECT period_number, start_date, end_date FROM fiscal_periods WHERE company_id = ?1 "
                           "AND fiscal_year = ?2 AND period_number >= 1 ORDER BY period_number");
    q->bind(1, company_);
    q->bind(2, fiscal_year);
    while (q->executeStep()) {
      const auto first = core::Date::try_parse(q->getColumn(1).getString());
      const auto last = core::Date::try_parse(q->getColumn(2).getString());
      // A row whose days do not parse is left out: unlike stored_holding, there is no date asked
      // for that could stand in.
      if (first && last) out.push_back({{fiscal_year, q->getColumn(0).getInt64()}, *first, *last, true});
    }
  });
  return out;
}

std::vector<PlacedPeriod> PeriodPlacement::of_year(std::int32_t fiscal_year) {
  read_company();
  // A year already known to store no period is not looked up again.
  const auto known = stored_years_.find(fiscal_year);
  std::vector<PlacedPeriod> out;
  if (known == stored_years_.end() || known->second) out = stored_periods_of(fiscal_year);
  if (!out.empty()) return out;
  for (const auto& p : planned(fiscal_year)) out.push_back({{fiscal_year, p.period_number}, p.first, p.last, false});
  if (!out.empty()) return out;
  for (unsigned number = 1; number <= 12; ++number) {
    // The inverse of by_start_month: with start month 4, number 1 gives month 4 and number 10
    // gives (4 + 10 - 2) % 12 + 1 = 1, a January that falls in the next calendar year.
    const unsigned month = (start_month_ + number - 2) % 12 + 1;
    const std::int64_t calendar = month >= start_month_ ? fiscal_year : std::int64_t{fiscal_year} + 1;
    // Months beyond the range of Date are skipped, so a year at its edge can come back with fewer
    // than twelve periods. The 64-bit sum above keeps the + 1 from overflowing before this test.
    if (calendar < core::Date::kMinYear || calendar > core::Date::kMaxYear) continue;
    const auto first = core::Date::from_ymd(static_cast<int>(calendar), month, 1);
    if (first) out.push_back({{fiscal_year, number}, *first, first->end_of_month(), false});
  }
  return out;
}

// Collects the periods whose first day lies in the range, both ends included. The query finds the
// stored ones, also one that overlaps another and that holding() would not pick; the walk over the
// days adds those that are only planned or laid out by the start month. The set drops slots found
// by both.
std::vector<PeriodSlot> PeriodPlacement::beginning_in(const core::Date& first, const core::Date& last) {
  std::set<PeriodSlot> slots;
  storage::with_storage_errors([&] {
    storage::CachedQuery q(conn_,
                           "SELECT fiscal_year, period_number FROM fiscal_periods WHERE company_id = ?1 "
                           "AND period_number >= 1 AND start_date >= ?2 AND start_date <= ?3");
    q->bind(1, company_);
    q->bind(2, first.to_string());
    q->bind(3, last.to_string());
    while (q->executeStep()) slots.insert({q->getColumn(0).getInt(), q->getColumn(1).getInt64()});
  });
  for (core::Date day = first; day <= last;) {
    std::optional<PlacedPeriod> p;
    try {
      p = holding(day);
    } catch (const core::ApiError& e) {
      if (e.kind() == core::ApiErrorKind::Storage) throw;
      // A day of a stored year that none of its periods holds: in none.
    }
    // The period holding the first day may have begun before it and then does not count: from 15
    // January on, calendar January is left out and February is the first taken.
    if (p && p->first >= first) slots.insert(p->slot);
    // The walk jumps from a period's last day to the day after it, so three calendar months take
    // three look-ups. A day in no period moves it on by one day, as does a period that ends before
    // the day, which keeps the loop advancing. It ends once a period reaches the end of the range.
    if (!p || p->last < day || p->last >= last) {
      if (p && p->last >= last) break;
      day = day.add_days(1);
    } else {
      day = p->last.add_days(1);
    }
  }
  return std::vector<PeriodSlot>(slots.begin(), slots.end());
}

// Asks the stored periods alone, closed ones included, and plans nothing; a caller that gets none
// has to settle the day by other means.
std::optional<PeriodSlot> stored_period_holding(storage::Lease& conn, std::string_view company_id,
                                                const core::Date& date) {
  return storage::with_storage_errors([&]() -> std::optional<PeriodSlot> {
    storage::CachedQuery q(conn,
                           "SELECT fiscal_year, period_number FROM fiscal_periods WHERE company_id = ?1 "
                           "AND period_number >= 1 AND start_date <= ?2 AND end_date >= ?2 "
                           "ORDER BY fiscal_year, period_number LIMIT 1");
    q->bind(1, std::string(company_id));
    q->bind(2, date.to_string());
    if (!q->executeStep()) return std::nullopt;
    return PeriodSlot{q->getColumn(0).getInt(), q->getColumn(1).getInt64()};
  });
}

std::optional<DateInOtherPeriod> booking_date_warning(storage::Lease& conn, const core::Transaction& booking) {
  if (booking.period_number == 0) return std::nullopt;
  PeriodPlacement known(conn, booking.company_id);
  return booking_date_warning(known, booking);
}

// Compares the period the booking names with the one its date falls in. A booking in 2024/3 dated
// 2024-04-02, with calendar months, gets a warning that carries 2024/4 as the date's period and
// the first and last day of March for the named one.
std::optional<DateInOtherPeriod> booking_date_warning(PeriodPlacement& known, const core::Transaction& booking) {
  if (booking.period_number == 0) return std::nullopt;
  const PeriodSlot named{booking.fiscal_year, booking.period_number};
  std::optional<PeriodSlot> held;
  try {
    held = known.holding(booking.date).slot;
  } catch (const core::ApiError& e) {
    if (e.kind() == core::ApiErrorKind::Storage) throw;
    // A day of a stored year that none of its periods holds: in none.
  }
  // An empty optional equals no slot, so a day in no period also gives a warning, with date_period
  // left empty.
  if (held == named) return std::nullopt;
  DateInOtherPeriod out;
  out.fiscal_year = named.fiscal_year;
  out.period_number = named.period_number;
  out.date = booking.date.to_string();
  out.date_period = held;
  for (const auto& p : known.of_year(named.fiscal_year)) {
    if (p.slot != named) continue;
    out.period_first = p.first.to_string();
    out.period_last = p.last.to_string();
  }
  return out;
}

// Builds a fresh placement for each call; for many dates of one company, keep one PeriodPlacement
// so that its remembered look-ups serve them all.
PlacedPeriod place_booking_date(storage::Lease& conn, std::string_view company_id, const core::Date& date) {
  return PeriodPlacement(conn, company_id).holding(date);
}

std::optional<PeriodSlot> open_period_holding(storage::Lease& conn, std::string_view company_id,
                                              const core::Date& date) {
  return storage::with_storage_errors([&]() -> std::optional<PeriodSlot> {
    storage::CachedQuery q(conn,
                           "SELECT fiscal_year, period_number, status FROM fiscal_periods WHERE company_id = ?1 "
                           "AND period_number >= 1 AND start_date <= ?2 AND end_date >= ?2 "
                           "ORDER BY fiscal_year, period_number LIMIT 1");
    q->bind(1, std::string(company_id));
    q->bind(2, date.to_string());
    // The status is judged after the row is chosen, not in the WHERE clause: a closed period that
    // comes first for the day gives none, even where an overlapping open one holds it too.
    if (!q->executeStep() || q->getColumn(2).getString() == "Closed") return std::nullopt;
    return PeriodSlot{q->getColumn(0).getInt(), q->getColumn(1).getInt64()};
  });
}

std::set<std::int32_t> fiscal_years_of_unheld_days(storage::Lease& conn, std::string_view company_id,
                                                   const std::set<core::Date>& days, unsigned start_month) {
  std::set<std::int32_t> years;
  for (const auto& day : days) {
    if (stored_period_holding(conn, company_id, day)) continue;
    // The same rule as `own` in holding(), without the step to a neighbouring year, so beside a
    // short stored year the two can name different years.
    years.insert(static_cast<unsigned>(day.month()) >= start_month ? day.year() : day.year() - 1);
  }
  return years;
}

void place_booking_by_date(storage::Lease& conn, core::Transaction& booking) {
  if (booking.period_number == 0) return;
  const auto holding = stored_period_holding(conn, booking.company_id, booking.date);
  // A number above 255 would wrap in the cast to 8 bits (256 becomes 0, the period set apart
  // above). Such a booking keeps the year and period it came with, as does one whose date no
  // stored period holds.
  if (!holding || holding->period_number > 255) return;
  booking.fiscal_year = holding->fiscal_year;
  booking.period_number = static_cast<std::uint8_t>(holding->period_number);
}

std::size_t fiscal_year_month_count(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year) {
  return storage::with_storage_errors([&] {
    storage::CachedQuery q(conn,
                           "SELECT MAX(period_number) FROM fiscal_periods WHERE company_id = ?1 AND "
                           "fiscal_year = ?2 AND period_number BETWEEN 1 AND 255");
    q->bind(1, std::string(company_id));
    q->bind(2, fiscal_year);
    // MAX over no rows is NULL, which SQLite reads as 0, so a year without stored periods counts
    // 12. One stored up to period 6 also counts 12, one stored up to 15 counts 15.
    const std::int64_t last = q->executeStep() ? q->getColumn(0).getInt64() : 0;
    return static_cast<std::size_t>(std::max<std::int64_t>(12, last));
  });
}

YearMonths fiscal_year_months_of(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year) {
  return storage::with_storage_errors([&] {
    storage::CachedQuery q(conn,
                           "SELECT period_number, start_date FROM fiscal_periods WHERE company_id = ?1 AND "
                           "fiscal_year = ?2 AND period_number BETWEEN 1 AND 255 ORDER BY period_number");
    q->bind(1, std::string(company_id));
    q->bind(2, fiscal_year);
    std::vector<std::pair<std::int64_t, std::optional<core::Date>>> stored;
    std::int64_t last = 12;
    while (q->executeStep()) {
      const std::int64_t number = q->getColumn(0).getInt64();
      stored.emplace_back(number, core::Date::try_parse(q->getColumn(1).getString()));
      last = std::max(last, number);
    }
    YearMonths out;
    for (std::int64_t p = 1; p <= last; ++p) {
      // The label used when the period has no readable stored start: it counts from January
      // whatever the company's start month, and period 13 begins again at month 1. A stored start
      // day replaces it with its own month.
      std::uint32_t month = static_cast<std::uint32_t>((p - 1) % 12 + 1);
      for (const auto& [number, start] : stored) {
        if (number == p && start) month = start->month();
      }
      out.labels.push_back(core::short_month_labels(month, month).front());
    }
    return out;
  });
}

}  // namespace morvinta::books
