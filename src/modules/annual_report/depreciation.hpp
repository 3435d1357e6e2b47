#pragma once
// Straight-line depreciation of one fixed asset for one fiscal year: the
// amount of the year, the amount accumulated to its end and the book value
// left. Pure; the schedule, its booking and the annual report's fixed-asset
// figures all compute with it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/dates.hpp"
#include "core/decimal.hpp"

namespace morvinta::annual_report {

struct DepreciationResult {
  core::Decimal depreciation_this_year;
  core::Decimal accumulated_depreciation;
  core::Decimal book_value_end_of_year;
  std::int64_t months_in_year = 0;
  bool fully_depreciated = false;
};

// The yearly amount is (price - residual) / years rounded half to even to
// two places, the monthly amount that / 12 to four places; each year from
// the purchase on takes its months in use (purchase and disposal months in
// full) times the monthly amount, to two places, never more than is left.
// A method other than exactly "linear", fewer than one year or a purchase
// after the fiscal year gives nothing; a residual value at or above the
// price gives nothing and counts as fully depreciated.
DepreciationResult compute_linear_depreciation(const core::Decimal& purchase_price, const core::Decimal& residual_value,
                                               const core::Date& purchase_date,
                                               const std::optional<core::Date>& disposed_date,
                                               std::string_view method, std::int64_t depreciation_years,
                                               std::int32_t fiscal_year);

}  // namespace morvinta::annual_report
