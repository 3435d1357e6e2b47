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
  if (!q->executeStep() || q->getColumn(0).isNull()) return std::nullopt;
  return YearDays{q->getColumn(0).getString(), q->getColumn(1).getString()};
}

[[noreturn]] void refuse_outside(const std::string& date, std::int32_t fiscal_year, const std::optional<YearDays>& year,
                                 const std::optional<PeriodSlot>& holding) {
  throw core::ApiError::validation(fmt::format(
      "error.booking.date_outside_fiscal_year|date={}&fiscal_year={}&year_start={}&year_end={}&date_fiscal_year={}",
      date, fiscal_year, year ? year->first : std::string(), year ? year->last : std::string(),
      holding ? std::to_string(holding->fiscal_year) : std::string()));
}

// Whether the company has bookings in a fiscal year.
bool year_holds_bookings(storage::Lease& conn, const std::string& company_id, std::int32_t fiscal_year) {
  storage::CachedQuery q(conn, "SELECT 1 FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 LIMIT 1");
  q->bind(1, company_id);
  q->bind(2, fiscal_year);
  return q->executeStep();
}

}  // namespace

std::vector<PeriodSlot> periods_holding_days(storage::Lease& conn, std::string_view company_id,
                                             const core::Date& first, const core::Date& last) {
  return storage::with_storage_errors([&] {
    storage::CachedQuery q(conn,
                           "SELECT fiscal_year, period_number, start_date, end_date FROM fiscal_periods "
                           "WHERE company_id = ?1 AND period_number >= 1 AND start_date <= ?3 AND end_date >= ?2 "
                           "ORDER BY fiscal_year, period_number");
    q->bind(1, std::string(company_id));
    q->bind(2, first.to_string());
    q->bind(3, last.to_string());
    std::set<PeriodSlot> slots;
    std::vector<std::pair<core::Date, core::Date>> held;
    while (q->executeStep()) {
      slots.insert({q->getColumn(0).getInt(), q->getColumn(1).getInt64()});
      const auto a = core::Date::try_parse(q->getColumn(2).getString());
      const auto b = core::Date::try_parse(q->getColumn(3).getString());
      if (a && b) held.emplace_back(*a, *b);
    }
    for (core::Date month = first.first_of_month(); month <= last; month = month.add_months(1)) {
      const core::Date from = std::max(month, first);
      const core::Date to = std::min(month.end_of_month(), last);
      const bool touched = std::any_of(held.begin(), held.end(),
                                       [&](const auto& p) { return p.first <= to && from <= p.second; });
      if (!touched) slots.insert({month.year(), static_cast<std::int64_t>(month.month())});
      if (month.end_of_month() >= last) break;
    }
    return std::vector<PeriodSlot>(slots.begin(), slots.end());
  });
}

std::string period_slots_json(const std::vector<PeriodSlot>& slots) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& s : slots) list.push_back(nlohmann::json::array({s.fiscal_year, s.period_number}));
  return list.dump();
}

std::pair<core::Date, core::Date> calendar_quarter_days(std::int32_t year, unsigned quarter) {
  const auto first = core::Date::from_ymd(year, 3 * quarter - 2, 1);
  const auto last_month = core::Date::from_ymd(year, 3 * quarter, 1);
  if (!first || !last_month) {
    throw core::ApiError::validation(fmt::format("error.invalid_quarter|quarter={}", quarter));
  }
  return {*first, last_month->end_of_month()};
}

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

std::optional<DateInOtherPeriod> check_booking_date(storage::Lease& conn, const core::Transaction& booking) {
  if (booking.period_number == 0) return std::nullopt;
  return storage::with_storage_errors([&]() -> std::optional<DateInOtherPeriod> {
    const auto year = stored_year_days(conn, booking.company_id, booking.fiscal_year);
    const std::string date = booking.date.to_string();
    const auto holding = stored_period_holding(conn, booking.company_id, booking.date);
    // Years do not share a day: a date another year holds lies outside
    // this one, whether or not its own periods are stored.
    const bool outside = year ? date < year->first || date > year->last
                              : holding && holding->fiscal_year != booking.fiscal_year;
    if (outside) refuse_outside(date, booking.fiscal_year, year, holding);
    if (!year) return std::nullopt;
    if (!holding || holding->fiscal_year != booking.fiscal_year || holding->period_number == booking.period_number) {
      return std::nullopt;
    }
    return DateInOtherPeriod{booking.fiscal_year, booking.period_number, holding->period_number, date};
  });
}

PeriodSlot place_booking_date(storage::Lease& conn, std::string_view company_id, const core::Date& date) {
  if (const auto held = stored_period_holding(conn, company_id, date)) return *held;
  return storage::with_storage_errors([&]() -> PeriodSlot {
    const std::string company(company_id);
    const unsigned start =
        storage::fiscal_year_start_month(storage::get_setting(conn, company, "fiscal_year_start_month", "1"));
    const auto month = static_cast<unsigned>(date.month());
    std::int32_t year = month >= start ? date.year() : date.year() - 1;
    const auto by_start_month = [&](std::int32_t y) {
      return PeriodSlot{y, static_cast<std::int64_t>((month + 12 - start) % 12 + 1)};
    };
    std::optional<std::string> first_day;
    {
      storage::CachedQuery first(conn,
                                 "SELECT MIN(start_date) FROM fiscal_periods WHERE company_id = ?1 AND period_number >= 1");
      first->bind(1, company);
      if (first->executeStep() && !first->getColumn(0).isNull()) first_day = first->getColumn(0).getString();
    }
    // No year is stored: each is laid out by the start month alone.
    if (!first_day) return by_start_month(year);
    const std::string text = date.to_string();
    if (text < *first_day) {
      // Before the periods begin: the year before the first has no known
      // days, and is made first; unless the company keeps books in that
      // year without its periods (a year closed before periods were made),
      // where its start month lays it out as for a company without any.
      if (year_holds_bookings(conn, company, year) && !stored_year_days(conn, company, year)) {
        return by_start_month(year);
      }
      const auto first_date = core::Date::try_parse(*first_day);
      const auto first = first_date ? stored_period_holding(conn, company_id, *first_date) : std::nullopt;
      const std::int32_t first_year = first ? first->fiscal_year : year;
      refuse_outside(text, first_year, stored_year_days(conn, company, first_year), std::nullopt);
    }
    // The year the date would fall in were it made now: its start month's,
    // or the one on from a stored year that ends before the date (or back
    // from one that starts after it).
    for (int step = 0; step < 4; ++step) {
      const auto days = stored_year_days(conn, company, year);
      if (!days) break;
      if (text > days->last) {
        ++year;
      } else if (text < days->first) {
        --year;
      } else {
        break;
      }
    }
    if (!stored_year_days(conn, company, year)) {
      std::vector<storage::PlannedPeriod> planned;
      try {
        planned = storage::planned_fiscal_year(conn, company, year, start);
      } catch (const core::ApiError&) {
        planned.clear();  // periods stored apart from the start month: it alone decides
      }
      for (const auto& p : planned) {
        if (p.first <= date && date <= p.last) return PeriodSlot{year, p.period_number};
      }
    }
    const std::int32_t own = month >= start ? date.year() : date.year() - 1;
    if (const auto days = stored_year_days(conn, company, own)) refuse_outside(text, own, days, std::nullopt);
    return by_start_month(own);
  });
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
    if (!q->executeStep() || q->getColumn(2).getString() == "Closed") return std::nullopt;
    return PeriodSlot{q->getColumn(0).getInt(), q->getColumn(1).getInt64()};
  });
}

std::set<std::int32_t> fiscal_years_of_unheld_days(storage::Lease& conn, std::string_view company_id,
                                                   const std::set<core::Date>& days, unsigned start_month) {
  std::set<std::int32_t> years;
  for (const auto& day : days) {
    if (stored_period_holding(conn, company_id, day)) continue;
    years.insert(static_cast<unsigned>(day.month()) >= start_month ? day.year() : day.year() - 1);
  }
  return years;
}

void place_booking_by_date(storage::Lease& conn, core::Transaction& booking) {
  if (booking.period_number == 0) return;
  const auto holding = stored_period_holding(conn, booking.company_id, booking.date);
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
