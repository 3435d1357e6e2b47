#include "modules/reports/custom_engine.hpp"

#include "modules/reports/builder_carried.hpp"
#include "modules/reports/builder_reading.hpp"
#include "modules/reports/builder_rows.hpp"
#include "modules/reports/builder_years.hpp"

namespace morvinta::reports {

namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;

Json decimals(const std::vector<Decimal>& values) {
  Json out = Json::array();
  for (const auto& v : values) out.push_back(v.to_string());
  return out;
}

}  // namespace

Decimal percent_change(const Decimal& current, const Decimal& previous) {
  if (previous.is_zero()) return Decimal::max_value();
  return (current - previous) / previous.abs() * Decimal(100);
}

Json to_json(const ReportResult& result) {
  Json rows = Json::array();
  for (const auto& r : result.rows) rows.push_back(Json{{"code", r.code}, {"label", r.label}, {"cells", decimals(r.cells)}});
  Json insights = Json::array();
  for (const auto& i : result.insights) {
    insights.push_back(Json{{"row_code", i.row_code},
                            {"row_label", i.row_label},
                            {"period_label", i.period_label},
                            {"current", i.current.to_string()},
                            {"previous", i.previous.to_string()},
                            {"delta", i.delta.to_string()},
                            {"pct", i.pct ? Json(i.pct->to_string()) : Json(nullptr)},
                            {"sentence_nl", i.sentence_nl},
                            {"direction", i.direction}});
  }
  return Json{{"columns", result.columns},
              {"rows", std::move(rows)},
              {"totals", decimals(result.totals)},
              {"insights", std::move(insights)}};
}

// The builder's readings in turn: the balance years its columns end in and
// the results they carry, the lines (builder_reading.hpp), the rows in
// order with the carried results and the balances added.
ReportResult run_custom_report(storage::Lease& lease, const std::string& company, const ReportConfig& config,
                               core::Date utc_today, const EngineRules& rules) {
  const BuilderPlan plan = plan_report(config, company, utc_today);
  const BalanceYears years = balance_years(lease, plan);
  const CarriedResults carried = carried_results(lease, plan, years);
  Findings found(plan.data.size(), years, carried.apart ? 0 : carried.years.size());
  read_lines(lease, plan, years, carried, rules, found);
  ReportRows rows(plan.columns);
  place_found(plan, found, rows);
  add_carried_results(lease, plan, carried, found, rows);
  rows.add_balances(years);
  ReportResult result = std::move(rows).finish(config);
  if (config.insights.enabled) {
    result.insights = compute_insights(config.columns, plan.columns, result.rows, config.insights);
  }
  return result;
}

}  // namespace morvinta::reports
