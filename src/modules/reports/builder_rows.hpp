#pragma once
// The report builder's rows and their order. Rows take the order the
// grouped queries of each reading in turn would give them: first what the
// readings found, balance year by balance year, sorted by the report's key
// and then the bucket (a result line's none first); then the rows the
// carried results add; last every row sorted by the report's key (or its
// total), a stable sort keeping that order among equal keys.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "modules/reports/builder_reading.hpp"
#include "modules/reports/custom_engine.hpp"

namespace morvinta::reports {

// The rows in the order first met, each with a zero cell of two decimals
// in every data column; per row and balance year the sums of its balance
// lines per bucket.
class ReportRows {
 public:
  explicit ReportRows(const std::vector<ReportColumn>& columns) : columns_(columns) {}
  std::size_t row_of(const std::string& code, const std::string& label);
  ReportRow& operator[](std::size_t r) { return rows_[r]; }
  std::vector<std::int64_t>& balance_sums(std::size_t r, std::int32_t year) { return balance_sums_[{r, year}]; }

  // Adds each row's balance at each column's day from its sums: the
  // buckets up to that day's.
  void add_balances(const BalanceYears& years);
  // The result: totals of the data columns, variance columns derived, the
  // rows in the report's order.
  ReportResult finish(const ReportConfig& config) &&;

 private:
  const std::vector<ReportColumn>& columns_;
  std::vector<ReportRow> rows_;
  std::map<std::pair<std::string, std::string>, std::size_t> row_at_;
  std::map<std::pair<std::size_t, std::int32_t>, std::vector<std::int64_t>> balance_sums_;
};

// What the readings found, in the order described above, into `rows`.
void place_found(const BuilderPlan& plan, const Findings& found, ReportRows& rows);

}  // namespace morvinta::reports
