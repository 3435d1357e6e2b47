#include "modules/reports/report_range.hpp"

#include <algorithm>
#include <limits>

#include "core/api_error.hpp"
#include "http/errors.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::reports {

namespace {

using core::ApiError;
using core::Date;

unsigned start_month(storage::Lease& lease, const std::string& company) {
  return storage::fiscal_year_start_month(storage::get_setting(lease, company, "fiscal_year_start_month", "1"));
}

std::optional<Date> asked_date(const char* field, const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  if (auto day = Date::try_parse_strict(*text)) return day;
  throw ApiError::validation(std::string("error.report.invalid_date|field=") + field +
                             "&value=" + http::error_param(*text));
}

[[noreturn]] void refuse_range() { throw ApiError::validation("error.report.invalid_date_range"); }

}  // namespace

std::optional<DateSpan> fiscal_year_span(storage::Lease& lease, const std::string& company, std::int32_t year) {
  {
    storage::CachedQuery q(lease,
                           "SELECT MIN(start_date), MAX(end_date) FROM fiscal_periods WHERE company_id = ?1 AND "
                           "fiscal_year = ?2");
    q->bind(1, company);
    q->bind(2, year);
    if (q->executeStep() && q->getColumn(0).isText() && q->getColumn(1).isText()) {
      const auto first = Date::try_parse_strict(q->getColumn(0).getString());
      const auto last = Date::try_parse_strict(q->getColumn(1).getString());
      if (first && last) return DateSpan{*first, *last};
    }
  }
  const unsigned month = start_month(lease, company);
  const std::int64_t last_year = month == 1 ? year : static_cast<std::int64_t>(year) + 1;
  const unsigned last_month = month == 1 ? 12 : month - 1;
  const auto first = Date::from_ymd(year, month, 1);
  if (!first || last_year > std::numeric_limits<int>::max()) return std::nullopt;
  const auto last = Date::from_ymd(static_cast<int>(last_year), last_month,
                                   core::days_in_month(static_cast<int>(last_year), last_month));
  if (!last) return std::nullopt;
  return DateSpan{*first, *last};
}

std::int32_t fiscal_year_of(storage::Lease& lease, const std::string& company, Date day) {
  {
    storage::CachedQuery q(lease,
                           "SELECT fiscal_year FROM fiscal_periods WHERE company_id = ?1 AND start_date <= ?2 AND "
                           "end_date >= ?2 ORDER BY fiscal_year LIMIT 1");
    q->bind(1, company);
    q->bind(2, day.to_string());
    if (q->executeStep()) return q->getColumn(0).getInt();
  }
  return day.month() >= start_month(lease, company) ? day.year() : day.year() - 1;
}

AskedDates read_asked_dates(const ReportQuery& q) {
  AskedDates asked;
  asked.fiscal_year = q.fiscal_year;
  asked.date = asked_date("date", q.date);
  asked.from = asked_date("from", q.from);
  asked.to = asked_date("to", q.to);
  return asked;
}

YearReport settle_year_report(storage::Lease& lease, std::string company, const AskedDates& asked, RangeReach reach,
                              const ReportClock& clock) {
  YearReport r;
  r.company = std::move(company);
  r.date = asked.date;
  r.from = asked.from;
  r.to = asked.to;
  const auto end = r.end();
  if (r.from && end && *end < *r.from) refuse_range();
  const Date today = clock.local_today();
  if (asked.fiscal_year) {
    r.year = *asked.fiscal_year;
  } else if (const auto anchor = end ? end : r.from) {
    r.year = fiscal_year_of(lease, r.company, *anchor);
  } else {
    r.year = fiscal_year_of(lease, r.company, today);
  }
  r.span = fiscal_year_span(lease, r.company, r.year);
  // Days that lie within the fiscal year named count that year's bookings
  // alone, so that a booking of the next year dated in this one is not in
  // both years' results; days reaching past it count by date.
  bool within_named_year = asked.fiscal_year && r.span;
  for (const auto& day : {r.date, r.from, r.to}) {
    if (day && !(r.span && r.span->contains(*day))) within_named_year = false;
  }
  r.across_years = reach == RangeReach::AcrossYears && !within_named_year;

  if (reach == RangeReach::WithinYear) {
    for (const auto& day : {r.date, r.from, r.to}) {
      if (day && !(r.span && r.span->contains(*day))) refuse_range();
    }
    // Without an end the report covers its whole fiscal year, a booking of
    // the year dated after its last day too, so it is labelled with the
    // year's last day: any earlier day would name a moment whose figures
    // the report does not give.
    r.as_of = end;
    r.label = end ? end : r.span ? std::optional(r.span->last) : today;
  } else {
    r.as_of = end;
    r.label = end;
    if (asked.fiscal_year && (r.from || end)) {
      // The range is the one asked, its open side closed by the fiscal
      // year; it must share a day with that year.
      if (!r.span) refuse_range();
      const Date first = r.from.value_or(r.span->first);
      const Date last = end.value_or(r.span->last);
      if (last < first || last < r.span->first || r.span->last < first) refuse_range();
    }
  }
  return r;
}

}  // namespace morvinta::reports
