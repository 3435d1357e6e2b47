#pragma once
// The small-business scheme (KOR): whether it is on, from when, its yearly
// turnover threshold, and how far a fiscal year's turnover (class 8
// accounts, the year-end closing booking left out) has come towards it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::vat {

inline constexpr std::string_view kKorDefaultThreshold = "20000.00";

struct KorProgress {
  core::Decimal revenue;
  core::Decimal percentage;  // of the threshold, one decimal; 0 for a threshold of 0 or less
  core::Decimal remaining;   // 0 when nothing is left
  std::string warning_level; // "none", "notice", "warning", "exceeded"
};

// Pure: the progress of `revenue` towards `threshold`.
KorProgress kor_progress(const core::Decimal& revenue, const core::Decimal& threshold, bool enabled);

// Credit minus debit on the company's class 8 accounts over the posted
// bookings of the year, the closing booking left out. Throws Storage.
core::Decimal kor_year_revenue(storage::Pool& pool, std::string_view company_id, std::int32_t year);

// {"enabled", "start_date", "threshold", "year", "ytd_revenue",
// "pct_of_threshold", "remaining", "warning_level"}.
nlohmann::ordered_json kor_status(storage::Pool& pool, std::string_view company_id, std::int32_t year);

// Switches the scheme on with its start date and threshold (checked first:
// "error.kor.invalid_date", then "error.kor.invalid_threshold"), or off;
// the setting rows and the audit row are one write transaction.
void enable_kor_scheme(storage::Pool& pool, std::string_view company_id, const std::string& start_date,
                       const std::string& threshold);
void disable_kor_scheme(storage::Pool& pool, std::string_view company_id, const std::optional<std::string>& reason);

}  // namespace morvinta::vat
