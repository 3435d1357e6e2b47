/*
 * Settles a definition into a plan, then works out from that plan where a balance measure reads
 * its balances. Each data column gets one day and that day's fiscal year, and the columns are
 * gathered under their years. Both results refer to columns by their position in the plan, so its
 * column list must stay as built.
 */
#include "modules/reports/builder_years.hpp"

#include <algorithm>
#include <variant>

#include "books/year_opening.hpp"
#include "core/api_error.hpp"
#include "modules/reports/report_range.hpp"

namespace morvinta::reports {

BuilderPlan plan_report(const ReportConfig& config, const std::string& company, core::Date utc_today) {
  if (auto key = validate_report_config(config)) throw core::ApiError::validation(*key);
  const ReportDateRange range = resolve_report_date_range(config, utc_today);
  // The plan keeps references to the configuration and the company, so both must outlive it.
  BuilderPlan plan{config,
                   company,
                   range,
                   build_report_columns(config.columns, range, utc_today),
                   {},
                   {},
                   config.measure == Measure::DebitMinusCredit || config.measure == Measure::CreditMinusDebit,
                   line_sql(config)};
  for (std::size_t i = 0; i < plan.columns.size(); ++i) {
    if (const auto* c = std::get_if<ColumnCondition>(&plan.columns[i].source)) {
      // These pointers lead into plan.columns, which must not grow or be replaced from here on.
      plan.data.push_back(i);
      plan.data_columns.push_back(c);
    }
  }
  return plan;
}

BalanceYears balance_years(storage::Lease& lease, const BuilderPlan& plan) {
  BalanceYears out;
  const auto& columns = plan.columns;
  const auto& range = plan.range;
  out.column_day.resize(columns.size());
  out.column_year.assign(columns.size(), 0);
  for (std::size_t i = 0; i < columns.size() && plan.balance_measure; ++i) {
    const auto* c = std::get_if<ColumnCondition>(&columns[i].source);
    if (!c) continue;
    // The earlier of the column's end and the range's end, compared as text: a June column of a
    // range ending 2024-06-15 reads at 2024-06-15, not 2024-06-30.
    const std::string& wanted = c->last_day.empty() || range.to < c->last_day ? range.to : c->last_day;
    const auto day = core::Date::try_parse_strict(wanted);
    // A column ending before the range starts reads no balance: its day stays empty and its year
    // 0.
    if (!day || wanted < range.from) continue;
    const std::int32_t year = fiscal_year_of(lease, plan.company, *day);
    auto [at, added] = out.years.try_emplace(year);
    if (added) at->second.opening = books::opening_year(lease, plan.company, year);
    at->second.days.push_back(day->to_string());
    at->second.columns.push_back(i);
    out.column_day[i] = day->to_string();
    out.column_year[i] = year;
  }
  for (auto& [year, y] : out.years) {
    // Days arrive in column order, and std::unique drops only neighbours, so the sort must come
    // first.
    std::sort(y.days.begin(), y.days.end());
    y.days.erase(std::unique(y.days.begin(), y.days.end()), y.days.end());
  }
  return out;
}

}  // namespace morvinta::reports
