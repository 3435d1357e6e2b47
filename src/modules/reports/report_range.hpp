#pragma once
// What a standard report covers: the fiscal year and the days asked for,
// settled against the company's fiscal years, so that every report covers
// exactly the days its answer names or is refused.
// REQUIRES: the lease is inside the report's one read transaction.
#include <cstdint>
#include <optional>
#include <string>

#include "core/dates.hpp"
#include "modules/reports/clock.hpp"
#include "modules/reports/ledger_reports.hpp"
#include "modules/reports/records.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::reports {

// The days of a company's fiscal year: from the first day of its periods to
// the last; a year without periods runs twelve months from the month of the
// setting fiscal_year_start_month. None when the year cannot be dated.
std::optional<DateSpan> fiscal_year_span(storage::Lease& lease, const std::string& company, std::int32_t year);

// The fiscal year a day falls in: the year of the period holding it, else
// the year that starts in the setting's month on or before the day.
std::int32_t fiscal_year_of(storage::Lease& lease, const std::string& company, core::Date day);

// The query's fiscal year and dates. An absent or empty date is absent; any
// other text must be a real day written "%Y-%m-%d", else Validation
// "error.report.invalid_date|field=F&value=V" (status 400).
struct AskedDates {
  std::optional<std::int32_t> fiscal_year;
  std::optional<core::Date> date, from, to;
};
AskedDates read_asked_dates(const ReportQuery& q);

enum class RangeReach {
  WithinYear,   // the answer names a fiscal year: every day asked lies in it
  AcrossYears,  // the answer names its days only (profit and loss): they may span years
};

// The fiscal year is the one asked, else the one the range ends in (or
// starts in), else the one today falls in. Validation
// "error.report.invalid_date_range" when the range ends before it starts,
// when a day asked lies outside the fiscal year asked (within a year), or
// when the range misses the fiscal year asked altogether (across years).
YearReport settle_year_report(storage::Lease& lease, std::string company, const AskedDates& asked, RangeReach reach,
                              const ReportClock& clock);

}  // namespace morvinta::reports
