#pragma once
// The report builder's definition as its readings take it, and the balance
// years: the fiscal years whose trial balance gives a balance-sheet row's
// cells. A balance-sheet line counts towards the balance at each column's
// last day (the range's end at the latest), as the trial balance of that
// day's fiscal year gives it: the start of that year and its bookings up to
// the day, so a range across the turn of a year counts the new year's start
// once, whatever its dates.
// REQUIRES: the lease is inside the caller's read transaction.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/reports/builder_sql.hpp"
#include "modules/reports/custom_columns.hpp"
#include "modules/reports/custom_config.hpp"

namespace morvinta::reports {

// A definition settled once: its range, its columns and the SQL pieces it
// chooses.
struct BuilderPlan {
  const ReportConfig& config;
  const std::string& company;
  ReportDateRange range;
  std::vector<ReportColumn> columns;
  std::vector<std::size_t> data;                    // the data columns, in order
  std::vector<const ColumnCondition*> data_columns;  // their conditions
  // Only a balance measure reads a balance: a total of one side or a count
  // of lines counts the lines dated in the range and the column, whatever
  // their account, but no opening: the start of a year is no movement in
  // it, and closing a year changes no figure of the next.
  bool balance_measure;
  LineSql sql;
};
BuilderPlan plan_report(const ReportConfig& config, const std::string& company, core::Date utc_today);

// A report row's code and label.
struct RowKey {
  std::string code;
  std::string label;
};
struct RowKeyView {
  std::string_view code;
  std::string_view label;
};
inline bool operator==(const RowKey& a, const RowKey& b) { return a.code == b.code && a.label == b.label; }
inline bool operator==(const RowKey& a, const RowKeyView& b) { return a.code == b.code && a.label == b.label; }
struct RowKeyHash {
  using is_transparent = void;
  std::size_t hash(std::string_view code, std::string_view label) const {
    const std::size_t h = std::hash<std::string_view>{}(code);
    return h ^ (std::hash<std::string_view>{}(label) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
  std::size_t operator()(const RowKey& k) const { return hash(k.code, k.label); }
  std::size_t operator()(const RowKeyView& k) const { return hash(k.code, k.label); }
};

struct BalanceYear {
  std::optional<std::int32_t> opening;  // the latest year with an opening of its own, up to this one
  std::vector<std::string> days;        // the days asked in it, ascending, each once
  std::vector<std::size_t> columns;     // the columns reading it
};
struct BalanceYears {
  std::map<std::int32_t, BalanceYear> years;
  std::vector<std::string> column_day;    // per column: the day its balance is read at; empty for none
  std::vector<std::int32_t> column_year;  // ... and that day's fiscal year
};
// None without a balance measure.
BalanceYears balance_years(storage::Lease& lease, const BuilderPlan& plan);

}  // namespace morvinta::reports
