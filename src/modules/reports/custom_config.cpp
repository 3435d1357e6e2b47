#include "modules/reports/custom_config.hpp"

#include "core/dates.hpp"
#include "core/text.hpp"

namespace morvinta::reports {

std::optional<std::string> validate_report_config(const ReportConfig& config) {
  if (const auto* group = std::get_if<AccountGroupRows>(&config.rows.value)) {
    if (group->level < 1 || group->level > 5) return "error.report.invalid_account_group_level";
  }
  if (const auto* dimension = std::get_if<DimensionRows>(&config.rows.value)) {
    if (core::trim_unicode(dimension->dimension_id).empty()) return "error.report.empty_dimension_id";
  }
  const auto& f = config.filter;
  if (f.account_range && (f.account_range->first.empty() || f.account_range->second.empty())) {
    return "error.report.invalid_account_range";
  }
  if (f.date_range && (f.date_range->from.empty() || f.date_range->to.empty())) {
    return "error.report.invalid_date_range";
  }
  if (f.date_range) {
    // A day that does not exist would be compared as text and cover days
    // the range does not name; a range that ends before it starts would be
    // answered empty.
    const auto from = core::Date::try_parse_strict(f.date_range->from);
    const auto to = core::Date::try_parse_strict(f.date_range->to);
    if (!from || !to) return "error.report.invalid_date";
    if (*to < *from) return "error.report.invalid_date_range";
  }
  for (const auto& d : f.dimension_filters) {
    if (d.dimension_id.empty() || d.value_ids.empty()) return "error.report.invalid_dimension_filter";
  }
  const auto years = [&](std::int32_t current, std::int32_t previous) -> std::optional<std::string> {
    if (current == previous) return "error.report.comparison_years_equal";
    if (current < 1900 || previous < 1900) return "error.report.invalid_comparison_year";
    return std::nullopt;
  };
  if (const auto* c = std::get_if<ComparisonColumns>(&config.columns.value)) {
    if (auto key = years(c->current_year, c->previous_year)) return key;
  }
  if (const auto* c = std::get_if<PeriodComparisonColumns>(&config.columns.value)) {
    if (auto key = years(c->current_year, c->previous_year)) return key;
  }
  if (config.insights.enabled) {
    if (config.insights.percent_threshold < 0) return "error.report.insight_percent_negative";
    if (config.insights.amount_threshold < 0) return "error.report.insight_amount_negative";
    if (config.insights.top_n == 0) return "error.report.insight_top_n_zero";
  }
  return std::nullopt;
}

}  // namespace morvinta::reports
