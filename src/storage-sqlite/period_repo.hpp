#pragma once
// The fiscal periods of each company (table fiscal_periods): one row per
// fiscal year and period number, Open or Closed. A Closed period refuses
// postings, changes and deletions (the journal service checks).
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

std::optional<core::FiscalPeriod> get_fiscal_period(Pool& pool, std::string_view company_id,
                                                    std::int32_t fiscal_year, std::uint8_t period_number);
std::optional<core::FiscalPeriod> get_fiscal_period(Lease& conn, std::string_view company_id,
                                                    std::int32_t fiscal_year, std::uint8_t period_number);
// Ascending by period number.
std::vector<core::FiscalPeriod> list_fiscal_periods(Pool& pool, std::string_view company_id,
                                                    std::int32_t fiscal_year);
// No matching row is no error; closing a closed period keeps it closed.
void close_fiscal_period(Pool& pool, std::string_view company_id, std::int32_t fiscal_year,
                         std::uint8_t period_number);
void close_fiscal_year(Pool& pool, std::string_view company_id, std::int32_t fiscal_year);
// Closed periods of every fiscal year of the company.
std::int64_t count_closed_periods(Pool& pool, std::string_view company_id);
// (open, closed); (0, 0) for a year without periods.
std::pair<std::int64_t, std::int64_t> period_status_counts(Pool& pool, std::string_view company_id,
                                                           std::int32_t fiscal_year);

// The start month of a fiscal year from the text of the setting
// fiscal_year_start_month: an unsigned decimal number (one leading "+"
// allowed) clamped to 1..12; anything else is January.
unsigned fiscal_year_start_month(std::string_view setting);

// What generating a year's periods made.
struct FiscalYearGeneration {
  std::int64_t created = 0;  // periods of the year itself
};

// Adds whichever of the twelve monthly periods of the year are missing,
// described "Periode 1" .. "Periode 12", starting in the company's
// fiscal_year_start_month (a year starting in July runs to June of the next
// calendar year, all under the same fiscal year). Existing periods keep
// their dates, description and status. Two fiscal years never share a day,
// and a stored year stands as it was made, empty or not: a year made next
// to a stored year Y-1 (or Y+1) that reaches into its days begins the day
// after Y-1's last (or ends the day before Y+1's first), so the year is
// shorter than twelve months; one next to a Y-1 (or Y+1) that ends before
// its first day (or starts after its last), as after a change of the start
// month, begins the day after Y-1's last (or ends the day before Y+1's
// first), so no day between two years belongs to neither; where a period
// to be added would still share a day with a stored period, or the years
// beside leave it no day, nothing is added and Validation
// "error.periods.overlap|year=Y&fiscal_years=..&periods=FY:P,.." names the
// periods that hold the days. So the layout does not depend on which came
// first, a booking or a making beside it. Such a year still has one period
// per month, numbered from 1 at its first day ("Periode 1" .. "Periode 15"
// for January 2027 to March 2028), so no period ever covers more than one
// calendar month and every month of a VAT return is a whole period. A year
// already stored stands as it was made (shorter or longer than twelve
// months): of the periods it lacks only those are added that share no day
// with a stored period and fill a gap of its days, and a closed year
// (every period of it closed) gains none; no other year is ever made anew.
// REQUIRES: a write transaction on `conn`.
FiscalYearGeneration generate_fiscal_periods(Lease& conn, std::string_view company_id, std::int32_t fiscal_year,
                                             unsigned start_month);
// The same with the company's start month, in a write transaction of its own.
FiscalYearGeneration generate_fiscal_periods(Pool& pool, std::string_view company_id, std::int32_t fiscal_year);
// The periods of `fiscal_year` that generate_fiscal_periods would add now
// (none of those stored), numbered and dated as it would store them;
// refused as it would be. Reads only.
struct PlannedPeriod {
  std::int32_t fiscal_year = 0;
  std::uint8_t period_number = 0;
  core::Date first, last;
};
std::vector<PlannedPeriod> planned_fiscal_year(Lease& conn, std::string_view company_id, std::int32_t fiscal_year,
                                               unsigned start_month);
// generate_fiscal_periods for callers that need only the periods.
void ensure_fiscal_periods(Pool& pool, std::string_view company_id, std::int32_t fiscal_year);
void ensure_fiscal_periods(Lease& conn, std::string_view company_id, std::int32_t fiscal_year, unsigned start_month);

}  // namespace morvinta::storage
