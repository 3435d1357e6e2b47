#include "storage-sqlite/period_repo.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <string>

#include "core/api_error.hpp"
#include "storage-sqlite/rows.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::storage {

std::optional<core::FiscalPeriod> get_fiscal_period(Lease& conn, std::string_view company_id,
                                                    std::int32_t fiscal_year, std::uint8_t period_number) {
  return with_storage_errors([&]() -> std::optional<core::FiscalPeriod> {
    CachedQuery q(conn,
                  "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number = ?3");
    q->bind(1, std::string(company_id));
    q->bind(2, fiscal_year);
    q->bind(3, static_cast<int>(period_number));
    if (!q->executeStep()) return std::nullopt;
    return row_to_fiscal_period(*q);
  });
}

std::optional<core::FiscalPeriod> get_fiscal_period(Pool& pool, std::string_view company_id,
                                                    std::int32_t fiscal_year, std::uint8_t period_number) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    return get_fiscal_period(lease, company_id, fiscal_year, period_number);
  });
}

std::vector<core::FiscalPeriod> list_fiscal_periods(Pool& pool, std::string_view company_id,
                                                    std::int32_t fiscal_year) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    CachedQuery q(lease, "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 ORDER BY period_number");
    q->bind(1, std::string(company_id));
    q->bind(2, fiscal_year);
    return read_all(*q, row_to_fiscal_period);
  });
}

void close_fiscal_period(Pool& pool, std::string_view company_id, std::int32_t fiscal_year,
                         std::uint8_t period_number) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    CachedQuery q(lease,
                  "UPDATE fiscal_periods SET status = 'Closed' "
                  "WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number = ?3");
    q->bind(1, std::string(company_id));
    q->bind(2, fiscal_year);
    q->bind(3, static_cast<int>(period_number));
    q->exec();
    tx.commit();
  });
}

void close_fiscal_year(Pool& pool, std::string_view company_id, std::int32_t fiscal_year) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    CachedQuery q(lease, "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = ?2");
    q->bind(1, std::string(company_id));
    q->bind(2, fiscal_year);
    q->exec();
    tx.commit();
  });
}

std::int64_t count_closed_periods(Pool& pool, std::string_view company_id) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    CachedQuery q(lease, "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND status = 'Closed'");
    q->bind(1, std::string(company_id));
    q->executeStep();
    return q->getColumn(0).getInt64();
  });
}

std::pair<std::int64_t, std::int64_t> period_status_counts(Pool& pool, std::string_view company_id,
                                                           std::int32_t fiscal_year) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    CachedQuery q(lease,
                  "SELECT SUM(CASE WHEN status = 'Open' THEN 1 ELSE 0 END), "
                  "SUM(CASE WHEN status = 'Closed' THEN 1 ELSE 0 END) "
                  "FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2");
    q->bind(1, std::string(company_id));
    q->bind(2, fiscal_year);
    q->executeStep();
    // SUM over no rows is NULL, which getInt64 reads as 0.
    return std::pair{q->getColumn(0).getInt64(), q->getColumn(1).getInt64()};
  });
}

unsigned fiscal_year_start_month(std::string_view setting) {
  std::string_view digits = setting;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 1;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 1;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return 1;
  }
  if (value < 1) return 1;
  if (value > 12) return 12;
  return static_cast<unsigned>(value);
}

namespace {

struct PeriodDays {
  std::int32_t fiscal_year = 0;
  std::uint8_t number = 0;
  core::Date first, last;
  bool closed = false;
};

bool share_a_day(const PeriodDays& a, const PeriodDays& b) { return a.first <= b.last && b.first <= a.last; }

// The twelve monthly periods of a fiscal year that starts in `start`.
std::vector<PeriodDays> planned_periods(std::int32_t fiscal_year, unsigned start) {
  std::vector<PeriodDays> out;
  for (unsigned period = 1; period <= 12; ++period) {
    const unsigned month = (period + start - 2) % 12 + 1;
    const std::int64_t year = month >= start ? fiscal_year : std::int64_t{fiscal_year} + 1;
    const auto first = year <= core::Date::kMaxYear && year >= core::Date::kMinYear
                           ? core::Date::from_ymd(static_cast<int>(year), month, 1)
                           : std::nullopt;
    if (!first) {
      throw core::ApiError::validation("Fiscal year " + std::to_string(fiscal_year) + " is out of range");
    }
    out.push_back({fiscal_year, static_cast<std::uint8_t>(period), *first, first->end_of_month(), false});
  }
  return out;
}

// Every period of the company; a row whose dates do not read holds no day.
std::vector<PeriodDays> stored_periods(Lease& conn, std::string_view company_id) {
  CachedQuery q(conn,
                "SELECT fiscal_year, period_number, start_date, end_date, status FROM fiscal_periods "
                "WHERE company_id = ?1 ORDER BY fiscal_year, period_number");
  q->bind(1, std::string(company_id));
  std::vector<PeriodDays> out;
  while (q->executeStep()) {
    const auto first = core::Date::try_parse(q->getColumn(2).getString());
    const auto last = core::Date::try_parse(q->getColumn(3).getString());
    if (!first || !last) continue;
    out.push_back({q->getColumn(0).getInt(), static_cast<std::uint8_t>(q->getColumn(1).getInt()), *first, *last,
                   q->getColumn(4).getString() == "Closed"});
  }
  return out;
}

[[noreturn]] void refuse_overlap(std::int32_t fiscal_year, const std::vector<PeriodDays>& held) {
  std::set<std::int32_t> years;
  std::string periods;
  for (const auto& p : held) {
    years.insert(p.fiscal_year);
    periods += (periods.empty() ? "" : ",") + std::to_string(p.fiscal_year) + ":" + std::to_string(p.number);
  }
  std::string year_list;
  for (const auto y : years) year_list += (year_list.empty() ? "" : ",") + std::to_string(y);
  throw core::ApiError::validation("error.periods.overlap|year=" + std::to_string(fiscal_year) +
                                   "&fiscal_years=" + year_list + "&periods=" + periods);
}

// The monthly periods of the days first..last, numbered from 1: the first
// and the last may be part of a month, none covers more than one.
std::vector<PeriodDays> monthly_periods(std::int32_t fiscal_year, const core::Date& first, const core::Date& last) {
  std::vector<PeriodDays> out;
  for (core::Date day = first; day <= last;) {
    const core::Date end = std::min(day.end_of_month(), last);
    out.push_back({fiscal_year, static_cast<std::uint8_t>(out.size() + 1), day, end, false});
    if (out.size() > 255) throw core::ApiError::validation("Fiscal year " + std::to_string(fiscal_year) + " is out of range");
    if (end == last) break;
    day = end.add_days(1);
  }
  return out;
}

// No day between two fiscal years belongs to neither: where the year made
// whole would leave days between itself and the stored year before (or
// after) it, as a changed start month does, the year runs from the day
// after the year before to the day before the year after, one period per
// month, so it holds more (or fewer) than twelve periods and every month of
// it is a period of its own. Only into days no other period holds.
void cover_days_between(std::vector<PeriodDays>& made, const std::vector<PeriodDays>& others,
                        std::int32_t fiscal_year) {
  std::optional<core::Date> before_last, after_first;
  for (const auto& p : others) {
    if (p.fiscal_year == fiscal_year - 1 && (!before_last || *before_last < p.last)) before_last = p.last;
    if (p.fiscal_year == fiscal_year + 1 && (!after_first || p.first < *after_first)) after_first = p.first;
  }
  std::optional<core::Date> first, last;
  for (const auto& p : made) {
    if (p.fiscal_year != fiscal_year) continue;
    if (!first || p.first < *first) first = p.first;
    if (!last || *last < p.last) last = p.last;
  }
  if (!first) return;
  core::Date from = *first, to = *last;
  if (before_last && before_last->add_days(1) < from) from = before_last->add_days(1);
  if (after_first && to < after_first->add_days(-1)) to = after_first->add_days(-1);
  if (from == *first && to == *last) return;
  const PeriodDays own{fiscal_year, 0, *first, *last, false};
  // The days added on either side must be free; else the year keeps its twelve.
  const auto free = [&](const core::Date& a, const core::Date& b) {
    if (b < a) return true;
    const PeriodDays days{fiscal_year, 0, a, b, false};
    return std::none_of(others.begin(), others.end(), [&](const PeriodDays& o) { return share_a_day(o, days); });
  };
  if (from < own.first && !free(from, own.first.add_days(-1))) from = own.first;
  if (own.last < to && !free(own.last.add_days(1), to)) to = own.last;
  if (from == own.first && to == own.last) return;
  std::vector<PeriodDays> out;
  for (const auto& p : made) {
    if (p.fiscal_year != fiscal_year) out.push_back(p);
  }
  for (const auto& p : monthly_periods(fiscal_year, from, to)) out.push_back(p);
  made = std::move(out);
}

// A stored year stands as it was made, shorter or longer than twelve
// months: of the planned periods it lacks, only those that share no day
// with any stored period and lie in a gap of its own days are added; it
// never grows past its first or last day, and a year holding a closed
// period gains nothing. So a year made again beside the years that bound
// it makes nothing and pushes no year anew.
std::vector<PeriodDays> missing_of_stored_year(const std::vector<PeriodDays>& plan,
                                               const std::vector<PeriodDays>& stored, std::int32_t fiscal_year,
                                               const std::set<std::uint8_t>& present) {
  std::optional<core::Date> first, last;
  for (const auto& p : stored) {
    if (p.fiscal_year != fiscal_year) continue;
    if (!first || p.first < *first) first = p.first;
    if (!last || *last < p.last) last = p.last;
  }
  std::vector<PeriodDays> free;
  for (const auto& p : plan) {
    if (present.contains(p.number)) continue;
    if (std::none_of(stored.begin(), stored.end(), [&](const PeriodDays& o) { return share_a_day(o, p); })) {
      free.push_back(p);
    }
  }
  if (!first) return free;
  // A closed year (every period of it closed) is final.
  const bool closed = std::none_of(stored.begin(), stored.end(), [&](const PeriodDays& p) {
    return p.fiscal_year == fiscal_year && !p.closed;
  });
  std::vector<PeriodDays> out;
  if (closed) return out;
  for (const auto& p : free) {
    if (*first <= p.first && p.last <= *last) out.push_back(p);
  }
  return out;
}

}  // namespace

namespace {

// The periods generating a year would store: the years on either side stay
// as they are, empty or not, and the year is laid out around them. Reads
// only.
std::vector<PeriodDays> plan_generation(Lease& conn, std::string_view company_id, std::int32_t fiscal_year,
                                        unsigned start) {
  auto plan = planned_periods(fiscal_year, start);
  const auto stored = stored_periods(conn, company_id);
  std::set<std::uint8_t> present;
  for (const auto& p : stored) {
    if (p.fiscal_year == fiscal_year) present.insert(p.number);
  }
  // A year made whole that the stored year before reaches into, after
  // the start month changed, begins the day after it; one that the year
  // after reaches back into ends the day before it: a year of fewer
  // months than twelve, one period per month. A stored year stands,
  // whether or not it holds a booking, so the layout does not depend on
  // which came first. So the plan of a year beside a stored one never
  // shares a day with it, and a date placed by the plan lies in a year
  // that can be made.
  if (present.empty()) {
    std::optional<core::Date> before_last, after_first;
    for (const auto& p : stored) {
      if (p.fiscal_year == fiscal_year - 1) {
        if (!before_last || *before_last < p.last) before_last = p.last;
      } else if (p.fiscal_year == fiscal_year + 1) {
        if (!after_first || p.first < *after_first) after_first = p.first;
      }
    }
    core::Date from = plan.front().first, to = plan.back().last;
    if (before_last && from <= *before_last && *before_last < to) from = before_last->add_days(1);
    if (after_first && from < *after_first && *after_first <= to) to = after_first->add_days(-1);
    if (to < from) {
      // The years on either side leave it no day.
      const PeriodDays own{fiscal_year, 0, plan.front().first, plan.back().last, false};
      std::vector<PeriodDays> held;
      for (const auto& p : stored) {
        if ((p.fiscal_year == fiscal_year - 1 || p.fiscal_year == fiscal_year + 1) && share_a_day(p, own)) {
          held.push_back(p);
        }
      }
      refuse_overlap(fiscal_year, held);
    }
    if (from != plan.front().first || to != plan.back().last) plan = monthly_periods(fiscal_year, from, to);
  } else {
    plan = missing_of_stored_year(plan, stored, fiscal_year, present);
  }
  // No period that stays may hold a day of one that is made: a stored
  // year stands, the year made never takes its days.
  std::vector<PeriodDays> made;
  for (const auto& p : plan) {
    if (!present.contains(p.number)) made.push_back(p);
  }
  std::vector<PeriodDays> held;
  for (const auto& p : stored) {
    if (std::any_of(made.begin(), made.end(), [&](const PeriodDays& m) { return share_a_day(p, m); })) {
      held.push_back(p);
    }
  }
  if (!held.empty()) refuse_overlap(fiscal_year, held);
  // A year made whole reaches the years on either side of it.
  if (present.empty()) cover_days_between(made, stored, fiscal_year);
  return made;
}

}  // namespace

std::vector<PlannedPeriod> planned_fiscal_year(Lease& conn, std::string_view company_id, std::int32_t fiscal_year,
                                               unsigned start_month) {
  return with_storage_errors([&] {
    std::vector<PlannedPeriod> out;
    for (const auto& p : plan_generation(conn, company_id, fiscal_year, start_month)) {
      if (p.fiscal_year == fiscal_year) out.push_back({p.fiscal_year, p.number, p.first, p.last});
    }
    return out;
  });
}

FiscalYearGeneration generate_fiscal_periods(Lease& conn, std::string_view company_id, std::int32_t fiscal_year,
                                             unsigned start) {
  return with_storage_errors([&] {
    FiscalYearGeneration out;
    for (const auto& p : plan_generation(conn, company_id, fiscal_year, start)) {
      CachedQuery q(conn,
                    "INSERT OR IGNORE INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
                    "start_date, end_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      q->bind(1, std::string(company_id));
      q->bind(2, p.fiscal_year);
      q->bind(3, static_cast<int>(p.number));
      q->bind(4, "Periode " + std::to_string(p.number));
      q->bind(5, p.first.to_string());
      q->bind(6, p.last.to_string());
      if (q->exec() > 0 && p.fiscal_year == fiscal_year) ++out.created;
    }
    return out;
  });
}

void ensure_fiscal_periods(Lease& conn, std::string_view company_id, std::int32_t fiscal_year, unsigned start) {
  generate_fiscal_periods(conn, company_id, fiscal_year, start);
}

FiscalYearGeneration generate_fiscal_periods(Pool& pool, std::string_view company_id, std::int32_t fiscal_year) {
  const unsigned start = fiscal_year_start_month(get_setting(pool, company_id, "fiscal_year_start_month", "1"));
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    auto out = generate_fiscal_periods(lease, company_id, fiscal_year, start);
    tx.commit();
    return out;
  });
}

void ensure_fiscal_periods(Pool& pool, std::string_view company_id, std::int32_t fiscal_year) {
  generate_fiscal_periods(pool, company_id, fiscal_year);
}

}  // namespace morvinta::storage
