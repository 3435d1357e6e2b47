/*
 * Turns the sums found per row into the report's ordered rows. place_found comes first: it writes
 * result sums straight into the data cells but only collects balance sums per bucket, which
 * add_balances later adds up into the same cells. finish goes last, because it totals the cells,
 * derives the variance columns from them and moves the rows out.
 */
#include "modules/reports/builder_rows.hpp"

#include <algorithm>
#include <optional>
#include <variant>

namespace morvinta::reports {

namespace {

using core::Decimal;

bool is_data(const ReportColumn& c) { return std::holds_alternative<ColumnCondition>(c.source); }

// Works left to right, so a variance column may build on data columns or on variance columns
// before it. With 120.00 as current and 100.00 as previous, a delta gives 20.00.
void derive(std::vector<Decimal>& cells, const std::vector<ReportColumn>& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (const auto* d = std::get_if<ColumnDelta>(&columns[i].source)) {
      cells[i] = cells[d->current] - cells[d->previous];
    } else if (const auto* p = std::get_if<ColumnPercent>(&columns[i].source)) {
      cells[i] = percent_change(cells[p->current], cells[p->previous]);
    }
  }
}

}  // namespace

std::size_t ReportRows::row_of(const std::string& code, const std::string& label) {
  auto [at, added] = row_at_.try_emplace({code, label}, rows_.size());
  if (added) {
    ReportRow r;
    r.code = code;
    r.label = label;
    r.cells.assign(columns_.size(), Decimal());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (is_data(columns_[i])) r.cells[i] = Decimal::from_scaled(0, 2);
    }
    // Growing the vector can move the rows, so a reference from operator[] may not outlive the
    // next new row; callers hold the index.
    rows_.push_back(std::move(r));
  }
  return at->second;
}

void place_found(const BuilderPlan& plan, const Findings& found, ReportRows& rows) {
  struct Placed {
    const RowKey* key;
    std::optional<std::size_t> bucket;
    const Found* f;
  };
  const bool by_code = plan.config.sort.by == SortKey::Code;
  // When the report sorts by total, this pass sorts by ascending label, as totals are not known
  // until finish.
  const bool desc = plan.config.sort.direction == SortDirection::Desc && plan.config.sort.by != SortKey::Total;
  const auto before = [&](const Placed& a, const Placed& b) {
    const std::string& x = by_code ? a.key->code : a.key->label;
    const std::string& y = by_code ? b.key->code : b.key->label;
    if (x != y) return desc ? y < x : x < y;
    if (a.bucket != b.bucket) return a.bucket < b.bucket;
    if (a.key->code != b.key->code) return a.key->code < b.key->code;
    return a.key->label < b.key->label;
  };
  const std::size_t year_count = found.year_count();
  // Runs once even without balance years, so that result lines, placed in pass 0 only, still get
  // their rows.
  for (std::size_t j = 0; j < std::max<std::size_t>(year_count, 1); ++j) {
    std::vector<Placed> placed;
    for (const auto& [key, f] : found.rows()) {
      if (j == 0 && f.result) placed.push_back({&key, std::nullopt, &f});
      if (j < year_count) {
        for (std::size_t b = 0; b < f.found[j].size(); ++b) {
          // The flag decides, not the sum: a bucket whose lines cancel out to zero still yields a
          // row.
          if (f.found[j][b]) placed.push_back({&key, b, &f});
        }
      }
    }
    std::sort(placed.begin(), placed.end(), before);
    for (const auto& p : placed) {
      const std::size_t r = rows.row_of(p.key->code, p.key->label);
      if (!p.bucket) {
        for (std::size_t k = 0; k < plan.data.size(); ++k) {
          rows[r].cells[plan.data[k]] += Decimal::from_scaled(p.f->cells[k], 2);
        }
      } else {
        auto& balance = rows.balance_sums(r, found.year(j));
        balance.resize(found.buckets(j), 0);
        balance[*p.bucket] += p.f->balance[j][*p.bucket];
      }
    }
  }
}

void ReportRows::add_balances(const BalanceYears& years) {
  for (const auto& [key, sums] : balance_sums_) {
    const auto& [r, year] = key;
    const auto& y = years.years.at(year);
    for (const std::size_t i : y.columns) {
      // Needs `days` ascending. With days 2024-01-31, 2024-02-29 and 2024-03-31, a column at
      // 2024-02-29 gets k = 1, so buckets 0 and 1 are summed.
      const auto k = static_cast<std::size_t>(std::lower_bound(y.days.begin(), y.days.end(), years.column_day[i]) -
                                              y.days.begin());
      std::int64_t total = 0;
      for (std::size_t b = 0; b <= k && b < sums.size(); ++b) total += sums[b];
      rows_[r].cells[i] += Decimal::from_scaled(total, 2);
    }
  }
}

ReportResult ReportRows::finish(const ReportConfig& config) && {
  ReportResult result;
  for (const auto& c : columns_) result.columns.push_back(c.label);
  result.totals.assign(columns_.size(), Decimal());
  for (auto& r : rows_) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (is_data(columns_[i])) result.totals[i] += r.cells[i];
    }
    derive(r.cells, columns_);
    result.rows.push_back(std::move(r));
  }
  // Derived from the summed columns, as the rows' percentages do not add up to the percentage of
  // the total.
  derive(result.totals, columns_);
  // Rows the later readings added (a carried result, a balance of another
  // year) take their place in the order the queries sort by.
  const bool desc = config.sort.direction == SortDirection::Desc;
  std::stable_sort(result.rows.begin(), result.rows.end(), [&](const ReportRow& a, const ReportRow& b) {
    const bool by_code = config.sort.by == SortKey::Code;
    const std::string& x = by_code ? a.code : a.label;
    const std::string& y = by_code ? b.code : b.label;
    return desc && config.sort.by != SortKey::Total ? y < x : x < y;
  });
  if (config.sort.by == SortKey::Total) {
    // Variance cells are filled in by now and must stay out of the sum.
    const auto total = [&](const ReportRow& r) {
      Decimal sum;
      for (std::size_t i = 0; i < columns_.size() && i < r.cells.size(); ++i) {
        if (is_data(columns_[i])) sum += r.cells[i];
      }
      return sum;
    };
    // Stable, so rows with equal totals stay in label order, ascending even when the totals
    // descend.
    std::stable_sort(result.rows.begin(), result.rows.end(), [&](const ReportRow& a, const ReportRow& b) {
      return desc ? total(a) > total(b) : total(a) < total(b);
    });
  }
  return result;
}

}  // namespace morvinta::reports
