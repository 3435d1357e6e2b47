#pragma once
// The reports read from the ledger accounts' totals of a fiscal year: trial
// balance, balance sheet, profit and loss, year comparison and the headline
// figures. Each is one grouped query (books::account_totals); the year-end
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

// A company and fiscal year with the dates a report was asked for; a date
// that did not read is absent. One range serves every part of one document
// (the annual accounts hold five): balances as of its end, results over
// `from` up to its end.
struct YearReport {
  std::string company;
  std::int32_t year = 0;
  std::optional<core::Date> date;
  std::optional<core::Date> from;
  std::optional<core::Date> to;
  core::Date today;                // labels the trial balance and the balance sheet without an end

  // The last booking date counted: `to`, else `date`; none: the whole year.
  std::optional<core::Date> end() const { return to ? to : date; }
};

// Validation "error.report.invalid_date_range" when the range ends before it
// starts: such a report would be empty, not an answer.
void require_ordered_range(const YearReport& r);

Json trial_balance(storage::Lease& lease, const YearReport& r);
Json balance_sheet(storage::Lease& lease, const YearReport& r);
// Throws Validation "error.invalid_date|year=Y&month=M&day=D" when a
// default period date cannot be formed.
Json profit_loss(storage::Lease& lease, const YearReport& r);
Json comparison(storage::Lease& lease, const std::string& company, std::int32_t year1, std::int32_t year2);
Json stats(storage::Lease& lease, const YearReport& r);

// The change from one balance to the next as a percentage of the first,
// one place, cut off: 3 -> 4 "33.3", 3 -> 1 "-66.6", -200 -> -250 "25.0";
// "0.0" from a zero balance.
std::string percentage_change(const core::Decimal& before, const core::Decimal& after);

}  // namespace morvinta::reports
