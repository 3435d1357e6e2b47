#pragma once
// The report builder's engine: a checked definition becomes readings of
// the company's posted lines (fixed pieces chosen by the definition, every
// value bound; builder_sql.hpp and the parts beside it), one summed column
// per data column, and a result with variance columns, totals, the row
// order and the insight sentences. A profit-and-loss account's cell is its movement, the bookings
// dated in the range and the column; a balance-sheet account's cell is its
// balance at the column's last day (the range's end at the latest), as the
// trial balance of that day gives it (books/year_opening.hpp), so no range
// counts a year's opening beside the year before's lines.
// REQUIRES: the lease is inside the caller's read transaction.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "modules/reports/custom_columns.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::reports {

struct ReportRow {
  std::string code;
  std::string label;
  std::vector<core::Decimal> cells;
};

struct Insight {
  std::string row_code;
  std::string row_label;
  std::string period_label;
  core::Decimal current;
  core::Decimal previous;
  core::Decimal delta;
  std::optional<core::Decimal> pct;
  std::string sentence_nl;
  std::string direction;
};

struct ReportResult {
  std::vector<std::string> columns;
  std::vector<ReportRow> rows;
  std::vector<core::Decimal> totals;
  std::vector<Insight> insights;
};

nlohmann::ordered_json to_json(const ReportResult& result);

// Throws ApiError Validation with the check's key for a definition that
// fails validate_report_config (or has too many columns); database failures
// leave as SQLite::Exception.
// How the engine places a result line across the turn of a fiscal year.
// The one rule the routes use counts a line dated within its own year by
// its date; `results_by_own_year_only` is the earlier rule (a result line
// counts only in a column whose last day falls in its own fiscal year),
// kept for the tests that must see it fail.
struct EngineRules {
  bool results_by_own_year_only = false;
};
ReportResult run_custom_report(storage::Lease& lease, const std::string& company, const ReportConfig& config,
                               core::Date utc_today, const EngineRules& rules = {});

// (current − previous) ÷ |previous| × 100; the largest decimal when previous
// is zero.
core::Decimal percent_change(const core::Decimal& current, const core::Decimal& previous);

// Rounded to cents (half to even), a comma for the point: "1234567,89".
std::string format_insight_amount(const core::Decimal& amount);
std::vector<Insight> compute_insights(const ColumnSpec& spec, const std::vector<ReportColumn>& columns,
                                      const std::vector<ReportRow>& rows, const InsightConfig& settings);

}  // namespace morvinta::reports
