#include "modules/annual_report/depreciation.hpp"

namespace morvinta::annual_report {

namespace {

// The months of year W in use: none when the disposal month lies before
// the purchase month.
std::int64_t months_in_use(std::int32_t w, const core::Date& purchase, const std::optional<core::Date>& disposed) {
  const std::int64_t first = w == purchase.year() ? purchase.month() : 1;
  const std::int64_t last = disposed && w == disposed->year() ? disposed->month() : 12;
  return last < first ? 0 : last - first + 1;
}

}  // namespace

DepreciationResult compute_linear_depreciation(const core::Decimal& price, const core::Decimal& residual,
                                               const core::Date& purchase, const std::optional<core::Date>& disposed,
                                               std::string_view method, std::int64_t years, std::int32_t fiscal_year) {
  DepreciationResult r;
  r.book_value_end_of_year = price;
  if (method != "linear" || years < 1 || purchase.year() > fiscal_year) return r;
  const core::Decimal depreciable = price - residual;
  if (!depreciable.is_positive()) {
    r.fully_depreciated = true;
    return r;
  }
  const core::Decimal yearly = (depreciable / core::Decimal(years)).round_dp(2);
  const core::Decimal monthly = (yearly / core::Decimal(12)).round_dp(4);
  const std::int32_t last_year = disposed && disposed->year() < fiscal_year ? disposed->year() : fiscal_year;
  core::Decimal accumulated;
  for (std::int32_t w = purchase.year(); w <= last_year; ++w) {
    const std::int64_t months = months_in_use(w, purchase, disposed);
    if (months == 0) continue;
    const core::Decimal left = depreciable - accumulated;
    core::Decimal amount = (monthly * core::Decimal(months)).round_dp(2);
    if (amount > left) amount = left;
    accumulated += amount;
    if (w == fiscal_year) {
      r.depreciation_this_year = amount;
      r.months_in_year = months;
    }
    // Once nothing is left the later years add nothing: the fiscal year,
    // when it is one of them, takes its months and what is left (zero).
    if (accumulated >= depreciable && w < last_year) {
      if (last_year == fiscal_year) {
        r.months_in_year = months_in_use(fiscal_year, purchase, disposed);
        if (r.months_in_year > 0) r.depreciation_this_year = depreciable - accumulated;
      }
      break;
    }
  }
  r.accumulated_depreciation = accumulated;
  r.book_value_end_of_year = price - accumulated;
  r.fully_depreciated = accumulated >= depreciable;
  return r;
}

}  // namespace morvinta::annual_report
