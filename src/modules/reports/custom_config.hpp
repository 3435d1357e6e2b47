#pragma once
// A report builder definition: what a row stands for, how the columns divide
// the period, the amount summed, the lines that take part, the row order and
// the insight settings. Plain data; its JSON form is declared in
// custom_records.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "http/records/enumerations.hpp"

namespace morvinta::reports {

struct AccountRows {};
struct AccountGroupRows {
  std::uint8_t level = 0;  // 1..5 leading characters of the account id
};
struct DimensionRows {
  std::string dimension_id;
};
struct JournalRows {};
struct RowSpec {
  std::variant<AccountRows, AccountGroupRows, DimensionRows, JournalRows> value;
};

enum class Granularity { Month, Quarter, Year };

struct TotalColumns {};
struct PeriodColumns {
  Granularity granularity = Granularity::Month;
};
struct ComparisonColumns {
  std::int32_t current_year = 0;
  std::int32_t previous_year = 0;
  bool include_variance = false;
};
struct PeriodComparisonColumns {
  Granularity granularity = Granularity::Month;
  std::int32_t current_year = 0;
  std::int32_t previous_year = 0;
  bool include_variance = false;
};
struct ColumnSpec {
  std::variant<TotalColumns, PeriodColumns, ComparisonColumns, PeriodComparisonColumns> value;
};

// The measure and the row order are the shared enumerations of the record
// layer (their texts are declared there once).
using http::records::Measure;
using http::records::SortDirection;
using http::records::SortKey;

struct DateRange {
  std::string from;
  std::string to;
};
struct DimensionFilter {
  std::string dimension_id;
  std::vector<std::string> value_ids;
};
struct ReportFilter {
  std::optional<std::pair<std::string, std::string>> account_range;
  std::optional<std::vector<std::string>> account_ids;
  std::optional<std::vector<std::string>> journal_ids;
  std::optional<DateRange> date_range;
  std::optional<std::vector<std::string>> relation_ids;
  std::vector<DimensionFilter> dimension_filters;
};
struct SortSpec {
  SortKey by = SortKey::Label;
  SortDirection direction = SortDirection::Asc;
};
struct InsightConfig {
  bool enabled = false;
  double percent_threshold = 20.0;
  double amount_threshold = 100.0;
  std::uint32_t top_n = 5;
};

struct ReportConfig {
  RowSpec rows;
  ColumnSpec columns;
  Measure measure = Measure::DebitMinusCredit;
  ReportFilter filter;
  SortSpec sort;
  InsightConfig insights;
};

// The key of the first check the definition fails, or none:
// "error.report.invalid_account_group_level", "error.report.empty_dimension_id",
// "error.report.invalid_account_range", "error.report.invalid_date" (a day that does not
// exist), "error.report.invalid_date_range",
// "error.report.invalid_dimension_filter", "error.report.comparison_years_equal",
// "error.report.invalid_comparison_year", "error.report.insight_percent_negative",
// "error.report.insight_amount_negative", "error.report.insight_top_n_zero".
std::optional<std::string> validate_report_config(const ReportConfig& config);

}  // namespace morvinta::reports
