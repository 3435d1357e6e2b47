#pragma once
// Fixed assets in the annual report: linear depreciation per asset, the
// year's movement schedule per category, and the small-investment
// deduction (KIA) of the year's purchases. No HTTP types.
// REQUIRES: the lease is inside the caller's one read transaction.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::annual_report {

struct DepreciationResult {
  core::Decimal depreciation_this_year;
  core::Decimal accumulated_depreciation;
  core::Decimal book_value_end_of_year;
  std::int64_t months_in_year = 0;
  bool fully_depreciated = false;
};

// Straight-line depreciation by months in use, from the purchase month up
// to the disposal month; nothing for a method other than "linear", fewer
// than one year, or a year before the purchase.
DepreciationResult compute_linear_depreciation(const core::Decimal& price, const core::Decimal& residual_value,
                                               const core::Date& purchase_date,
                                               const std::optional<core::Date>& disposed_date,
                                               const std::string& method, std::int64_t years,
                                               std::int32_t fiscal_year);

// {"categories": [...], "assets": [...]}: per category the opening, the
// year's movements and the closing figures. An asset disposed of in the
// year takes its depreciation out with it ("disposals_depreciation").
nlohmann::ordered_json build_fixed_asset_schedule(storage::Lease& lease, const std::string& company,
                                                  std::int32_t fiscal_year);

// The deduction of the rate table of `year` for a total investment; none
// for a year without a table.
std::optional<nlohmann::ordered_json> compute_kia(std::int32_t year, const core::Decimal& total_investment);

// The year's qualifying purchases, their deduction and the disposal
// candidates. Validation "Invalid date: X" for a stored date that does not read.
nlohmann::ordered_json build_kia_overview(storage::Lease& lease, const std::string& company, std::int32_t year);

}  // namespace morvinta::annual_report
