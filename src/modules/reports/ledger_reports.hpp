#pragma once
// The reports read from the ledger accounts' totals of a fiscal year: trial
// balance, balance sheet, profit and loss, year comparison and the headline
// figures. Each reads grouped queries (books::account_totals), balances
// with the year's start (books::year_totals); the year-end
// closing booking of a year is left out of every report of that year, so
// closing the year changes none of them.
// REQUIRES: the lease is inside the report's one read transaction.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::reports {

using Json = nlohmann::ordered_json;

// The first and last day of a fiscal year, both included.
struct DateSpan {
  core::Date first, last;
  bool contains(core::Date day) const { return !(day < first) && !(last < day); }
};

// A company and fiscal year with the days a report covers, settled by
// settle_year_report (report_range.hpp). One range serves every part of one
// document (the annual accounts hold five): balances as of its end, results
// over `from` up to its end.
struct YearReport {
  std::string company;
  std::int32_t year = 0;
  std::optional<core::Date> date;
  std::optional<core::Date> from;
  std::optional<core::Date> to;
  std::optional<DateSpan> span;  // the fiscal year's days; none when they cannot be dated
  // The last day a booking is counted on: the end asked. None: every
  // posted booking of the fiscal year counts, whatever its date (a booking
  // of period 12 may be dated after the year's last day).
  std::optional<core::Date> as_of;
  // The day a trial balance or balance sheet is labelled with: the end
  // asked, else (for a report that names a fiscal year) that year's last
  // day, since without an end asked the figures are the whole year's.
  std::optional<core::Date> label;
  // Results asked by days count the bookings dated in them of any fiscal
  // year (a profit and loss on its own, unless every day asked lies in the
  // fiscal year it names); else only the fiscal year's.
  bool across_years = false;

  // The last booking date asked: `to`, else `date`.
  std::optional<core::Date> end() const { return to ? to : date; }
};

Json trial_balance(storage::Lease& lease, const YearReport& r);
Json balance_sheet(storage::Lease& lease, const YearReport& r);
// Without days asked, the whole fiscal year; with days inside the fiscal
// year named, that year's bookings dated in them; with other days, every
// booking dated from the first day to the last, whatever its fiscal year,
// an open side closed by the fiscal year. Throws Validation
// "error.invalid_date|year=Y&month=M&day=D" when a day of the fiscal year
// it needs cannot be formed.
Json profit_loss(storage::Lease& lease, const YearReport& r);
Json comparison(storage::Lease& lease, const std::string& company, std::int32_t year1, std::int32_t year2);
Json stats(storage::Lease& lease, const YearReport& r);

// The change from one balance to the next as a percentage of the first,
// one place, cut off: 3 -> 4 "33.3", 3 -> 1 "-66.6", -200 -> -250 "25.0";
// "0.0" from a zero balance.
std::string percentage_change(const core::Decimal& before, const core::Decimal& after);

}  // namespace morvinta::reports
