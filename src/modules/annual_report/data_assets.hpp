#pragma once
// Fixed assets in the annual report: the year's movement schedule per
// category (each asset depreciated by compute_linear_depreciation) and the
// small-investment deduction (KIA) of the year's purchases. No HTTP types.
// REQUIRES: the lease is inside the caller's one read transaction.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "modules/annual_report/depreciation.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::annual_report {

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
