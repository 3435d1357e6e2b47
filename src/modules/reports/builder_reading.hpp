#pragma once
// The report builder's readings of the lines, and what they find per row.
// A profit-and-loss line (or one on an id the chart lacks) counts in a
// column when it is dated in the range and the column, as the profit and
// loss of those days counts it, whatever year it names. A result line dated
// after its own fiscal year counts only in a column of that year, whose
// result holds it: the next year carries it on the capital account, so it
// counts once.
// Balance lines (builder_years.hpp) are summed once each, by the first of
// the year's days they count towards, and the balances added up from those
// sums.
//
// One reading answers that for every line (builder_carried.hpp reads the
// carried results apart where the filter names accounts): the few bookings
// dated after their own year are found first through the index of the
// years' dates, and their lines told apart by their booking's id.
// REQUIRES: the lease is inside the caller's read transaction.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "modules/reports/builder_carried.hpp"
#include "modules/reports/builder_years.hpp"

namespace morvinta::reports {

// What the readings find per row (code and label): the sums of its result
// lines per data column, per balance year the sums of its balance lines per
// bucket (the first of the year's days each counts towards; bucket 0 for
// the year's first day asked and all before it), and per carried year read
// here the sum of its results; `found` and `carried_found` tell the groups
// read (a line without an amount among them, which a carried result leaves
// out).
struct Found {
  bool result = false;
  std::vector<std::int64_t> cells;
  std::vector<std::vector<std::int64_t>> balance;
  std::vector<std::vector<bool>> found;
  std::vector<std::int64_t> carried;
  std::vector<bool> carried_found;
};

class Findings {
 public:
  using Rows = std::unordered_map<RowKey, Found, RowKeyHash, std::equal_to<>>;
  Findings(std::size_t data_columns, const BalanceYears& years, std::size_t carried_years);

  Found& of(std::string_view code, std::string_view label);
  const Rows& rows() const { return rows_; }
  // The balance years in order: each one's year and its buckets' count.
  std::size_t year_count() const { return year_of_.size(); }
  std::int32_t year(std::size_t j) const { return year_of_[j]; }
  std::size_t buckets(std::size_t j) const { return buckets_of_[j]; }

 private:
  std::size_t data_columns_;
  std::size_t carried_years_;
  std::vector<std::int32_t> year_of_;
  std::vector<std::size_t> buckets_of_;
  Rows rows_;
};

struct EngineRules;
// The lines into `found`, whose carried years are `carried`'s where they
// are not read apart.
void read_lines(storage::Lease& lease, const BuilderPlan& plan, const BalanceYears& years,
                const CarriedResults& carried, const EngineRules& rules, Findings& found);

}  // namespace morvinta::reports
