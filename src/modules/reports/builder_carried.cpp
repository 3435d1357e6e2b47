/*
 * Works out which balance years start with earlier results and on which row those land, then adds
 * the sums to the cells. carried_results comes before the lines are read, since its answer steers
 * that reading: unless `apart` is set, read_lines sums each carried year under its index in
 * `years`. add_carried_results picks the sums up by that index, or runs one query per year.
 */
#include "modules/reports/builder_carried.hpp"

#include <algorithm>
#include <variant>

#include "books/capital_account.hpp"
#include "modules/reports/builder_reading.hpp"
#include "modules/reports/builder_rows.hpp"
#include "modules/reports/builder_values.hpp"

namespace morvinta::reports {

CarriedResults carried_results(storage::Lease& lease, const BuilderPlan& plan, const BalanceYears& years) {
  CarriedResults out;
  if (years.years.empty()) return out;
  const auto& f = plan.config.filter;
  const std::string capital = books::capital_account(lease, plan.company).account;
  // Compared as text with both ends included: "1200" lies in "1000" to "1999". An empty id list
  // filters nothing, like a missing one.
  const bool capital_wanted =
      (!f.account_range || (f.account_range->first <= capital && capital <= f.account_range->second)) &&
      (!f.account_ids || f.account_ids->empty() ||
       std::find(f.account_ids->begin(), f.account_ids->end(), capital) != f.account_ids->end());
  const auto& rows = plan.config.rows.value;
  if (const auto* g = std::get_if<AccountGroupRows>(&rows)) {
    // Level 2 turns a capital account "0500" into row "05", the same prefix line_sql takes from
    // each line's account.
    const std::string code = capital.substr(0, g->level);
    out.capital_row = RowKey{code, code};
  } else if (!std::holds_alternative<DimensionRows>(rows) && !std::holds_alternative<JournalRows>(rows)) {
    out.capital_row = RowKey{capital, account_label(lease, plan.company, capital)};
  }
  for (const auto& [year, y] : years.years) {
    if (!capital_wanted) break;
    if (y.opening && *y.opening == year) continue;
    out.years.push_back({year, &y, y.opening});
  }
  // A filter on accounts can keep profit-and-loss lines out of the one reading, so its sums could
  // not serve; carried_bits also needs one bit of a 64-bit mask per year.
  out.apart = plan.sql.names_accounts || out.years.size() > CentSums::kMaskBits - 1;
  return out;
}

void add_carried_results(storage::Lease& lease, const BuilderPlan& plan, const CarriedResults& carried,
                         const Findings& found, ReportRows& rows) {
  const auto& capital_row = carried.capital_row;
  for (std::size_t k = 0; k < carried.years.size(); ++k) {
    const CarriedYear& year = carried.years[k];
    const auto add_total = [&](std::size_t r, std::int64_t cents) {
      const auto total = core::Decimal::from_scaled(cents, 2);
      for (const std::size_t i : year.balance->columns) rows[r].cells[i] += total;
    };
    if (!carried.apart) {
      // Summed in the one reading.
      if (capital_row) {
        std::int64_t total = 0;
        bool any = false;
        for (const auto& [key, f] : found.rows()) {
          if (!f.carried_found[k]) continue;
          add_cents(total, f.carried[k]);
          any = true;
        }
        // Without `any`, a year with nothing carried would still create a capital row of zeros.
        if (any) add_total(rows.row_of(capital_row->code, capital_row->label), total);
      } else {
        std::vector<std::pair<const RowKey*, const Found*>> each;
        for (const auto& [key, f] : found.rows()) {
          if (f.carried_found[k]) each.emplace_back(&key, &f);
        }
        // The map has no fixed order, while row_of numbers rows as they are met and finish keeps
        // that order among equal keys.
        std::sort(each.begin(), each.end(), [](const auto& a, const auto& b) {
          return a.first->code != b.first->code ? a.first->code < b.first->code : a.first->label < b.first->label;
        });
        for (const auto& [key, f] : each) add_total(rows.row_of(key->code, key->label), f->carried[k]);
      }
      continue;
    }
    const BoundSql statement =
        carried_lines_sql(plan.sql, plan.company, carried_years_sql(year.year, year.since), capital_row.has_value());
    storage::CachedQuery q(lease, statement.sql);
    prepare(q, statement);
    CentSums sums(1);
    sums.add_all(*q);
    sums.each([&](const CentSums::Key& key, const CentSums::Sums& group) {
      if (!group.counted[0]) return;
      // With a capital row the query gives empty text as code and label, so the key cannot name
      // the row.
      add_total(capital_row ? rows.row_of(capital_row->code, capital_row->label) : rows.row_of(key.code, key.label),
                group.cents[0]);
    });
  }
}

}  // namespace morvinta::reports
