#pragma once
// The results a balance year carries: a year without an opening of its own
// starts with the results of the years it carries (since the latest
// opening, else all before it) on the capital account, as the trial balance
// starts it, all of it counting towards every day of the year. Where rows
// are accounts the result lands on the capital account's row; by journal or
// tag it stays on its line's.
// REQUIRES: the lease is inside the caller's read transaction.
#include <cstdint>
#include <optional>
#include <vector>

#include "modules/reports/builder_years.hpp"

namespace morvinta::reports {

struct CarriedYear {
  std::int32_t year;
  const BalanceYear* balance;  // its columns
  std::optional<std::int32_t> since;  // the first year carried; none: all before `year`
};
struct CarriedResults {
  std::vector<CarriedYear> years;  // ascending; none where the filter leaves out the capital account
  std::optional<RowKey> capital_row;  // the row a result lands on; none: its line's own
  // Summed in the one reading of the lines where they are the lines the
  // filter lets through (it names no account) and few years are carried;
  // else each year is read on its own.
  bool apart = false;
};
CarriedResults carried_results(storage::Lease& lease, const BuilderPlan& plan, const BalanceYears& years);

class Findings;
class ReportRows;
// Adds each year's carried result to the cells of its columns, year by
// year: onto the capital account's row, else onto each row in the order of
// its code and label.
void add_carried_results(storage::Lease& lease, const BuilderPlan& plan, const CarriedResults& carried,
                         const Findings& found, ReportRows& rows);

}  // namespace morvinta::reports
