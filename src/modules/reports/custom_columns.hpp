#pragma once
// The date range and the columns of a report builder definition. A data
// column carries an SQL condition on the booking date, written from fixed
// pieces and validated years, months and days only; a variance column
// derives its cells from two other columns.
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/dates.hpp"
#include "modules/reports/custom_config.hpp"

namespace morvinta::reports {

// A data column: the booking dates from `first_day` to `last_day` (both
// "%Y-%m-%d", compared as text as SQLite compares them), its SQL condition
// on `t.date` saying the same; the one total column has neither day and
// holds every date.
struct ColumnCondition {
  std::string sql;        // "1=1" for the one total column
  std::string last_day;   // the column's last day; empty: the range's end
  std::string first_day;  // the column's first day; empty only beside an empty last_day
  // Whether a booking date lies in the column, as `sql` tests it.
  bool holds(std::string_view date) const {
    return (first_day.empty() || date >= first_day) && (last_day.empty() || date <= last_day);
  }
};
struct ColumnDelta {
  std::size_t current, previous;
};
struct ColumnPercent {
  std::size_t current, previous;
};
struct ReportColumn {
  std::string label;
  std::variant<ColumnCondition, ColumnDelta, ColumnPercent> source;
};

// One month or quarter of a period comparison: its short label and the
// date conditions of that period in either year.
struct ComparisonPeriod {
  std::string label;
  std::string current_condition;
  std::string previous_condition;
  std::string current_last_day;
  std::string previous_last_day;
  std::string current_first_day;
  std::string previous_first_day;
};
ComparisonPeriod month_comparison_period(unsigned month, std::int32_t current_year, std::int32_t previous_year);
ComparisonPeriod quarter_comparison_period(unsigned quarter, std::int32_t current_year, std::int32_t previous_year);

// More period columns than this are refused ("error.report.too_many_columns")
// before any SQL is built.
inline constexpr std::size_t kMaxPeriodColumns = 400;

struct ReportDateRange {
  std::string from;
  std::string to;
};
// Comparisons cover their two whole years; else the filter's range as
// written; else the current UTC year.
ReportDateRange resolve_report_date_range(const ReportConfig& config, core::Date utc_today);
// Throws ApiError Validation "error.report.too_many_columns".
std::vector<ReportColumn> build_report_columns(const ColumnSpec& spec, const ReportDateRange& range,
                                               core::Date utc_today);

}  // namespace morvinta::reports
