#include "modules/reports/custom_engine.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "books/account_totals.hpp"
#include "books/year_opening.hpp"
#include "core/api_error.hpp"
#include "modules/reports/report_range.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::reports {

namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;

struct RowSql {
  std::string join;
  std::optional<std::string> bound;
  std::string code;
  std::string label;
};

RowSql row_spec_sql(const RowSpec& rows) {
  if (const auto* g = std::get_if<AccountGroupRows>(&rows.value)) {
    // The level is checked to 1..5 before, so the text is one of five.
    const std::string expr = fmt::format("SUBSTR(tl.account_id, 1, {})", static_cast<unsigned>(g->level));
    return {"", std::nullopt, expr, expr};
  }
  if (const auto* d = std::get_if<DimensionRows>(&rows.value)) {
    return {"LEFT JOIN transaction_line_analysis tla_r ON tla_r.company_id = tl.company_id AND tla_r.transaction_id "
            "= tl.transaction_id AND tla_r.line_nr = tl.line_nr AND tla_r.dimension_id = ? LEFT JOIN analysis_values "
            "av_r ON av_r.company_id = tl.company_id AND av_r.id = tla_r.value_id",
            d->dimension_id, "COALESCE(av_r.code, '(none)')", "COALESCE(av_r.name, '(geen tag)')"};
  }
  if (std::holds_alternative<JournalRows>(rows.value)) {
    return {"LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id", std::nullopt,
            "t.journal_id", "COALESCE(j.description, t.journal_id)"};
  }
  return {"LEFT JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id", std::nullopt,
          "tl.account_id", "COALESCE(la.description, tl.account_id)"};
}

// Each line counts with its base-currency amount where it has one, so lines
// in several currencies add up in one.
const char* measure_sql(Measure m) {
  switch (m) {
    case Measure::CreditMinusDebit:
      return "(CASE WHEN tl.debit_credit = 'Credit' THEN CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) "
             "WHEN tl.debit_credit = 'Debit' THEN -CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) ELSE 0 END)";
    case Measure::DebitTotal:
      return "(CASE WHEN tl.debit_credit = 'Debit' THEN CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) ELSE 0 END)";
    case Measure::CreditTotal:
      return "(CASE WHEN tl.debit_credit = 'Credit' THEN CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) ELSE 0 END)";
    case Measure::LineCount:
      return "CAST(1 AS REAL)";
    case Measure::DebitMinusCredit:
      break;
  }
  return "(CASE WHEN tl.debit_credit = 'Debit' THEN CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) "
         "WHEN tl.debit_credit = 'Credit' THEN -CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) ELSE 0 END)";
}

std::string marks(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

void derive(std::vector<Decimal>& cells, const std::vector<ReportColumn>& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (const auto* d = std::get_if<ColumnDelta>(&columns[i].source)) {
      cells[i] = cells[d->current] - cells[d->previous];
    } else if (const auto* p = std::get_if<ColumnPercent>(&columns[i].source)) {
      cells[i] = percent_change(cells[p->current], cells[p->previous]);
    }
  }
}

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

ReportResult run_custom_report(storage::Lease& lease, const std::string& company, const ReportConfig& config,
                               core::Date utc_today) {
  if (auto key = validate_report_config(config)) throw core::ApiError::validation(*key);
  const ReportDateRange range = resolve_report_date_range(config, utc_today);
  const auto columns = build_report_columns(config.columns, range, utc_today);
  const RowSql row = row_spec_sql(config.rows);

  // The filter's conditions, shared by both readings below.
  std::vector<std::string> filter_values;
  std::string filter_where;
  const auto& f = config.filter;
  if (f.account_range) {
    filter_where += " AND tl.account_id >= ? AND tl.account_id <= ?";
    filter_values.insert(filter_values.end(), {f.account_range->first, f.account_range->second});
  }
  const auto in_list = [&](const std::optional<std::vector<std::string>>& ids, const char* column) {
    if (!ids || ids->empty()) return;
    filter_where += fmt::format(" AND {} IN ({})", column, marks(ids->size()));
    filter_values.insert(filter_values.end(), ids->begin(), ids->end());
  };
  in_list(f.account_ids, "tl.account_id");
  in_list(f.journal_ids, "t.journal_id");
  in_list(f.relation_ids, "tl.relation_id");
  for (const auto& d : f.dimension_filters) {
    if (d.value_ids.empty()) continue;
    filter_where += fmt::format(
        " AND EXISTS (SELECT 1 FROM transaction_line_analysis tla WHERE tla.company_id = tl.company_id AND "
        "tla.transaction_id = tl.transaction_id AND tla.line_nr = tl.line_nr AND tla.dimension_id = ? AND "
        "tla.value_id IN ({}))",
        marks(d.value_ids.size()));
    filter_values.push_back(d.dimension_id);
    filter_values.insert(filter_values.end(), d.value_ids.begin(), d.value_ids.end());
  }

  std::map<std::pair<std::string, std::string>, ReportRow> rows;
  // One grouped query; `cells` are the select items of the data columns it
  // sums, by their position among the columns.
  const auto read = [&](const std::vector<std::pair<std::size_t, std::string>>& cells, const std::string& where,
                        const std::vector<std::string>& where_values) {
    if (cells.empty()) return;
    std::string select = row.code + " AS row_code, " + row.label + " AS row_label";
    for (const auto& [i, condition] : cells) {
      select += fmt::format(
          ", COALESCE(SUM(CAST(ROUND((CASE WHEN {} THEN {} ELSE 0 END) * 100) AS INTEGER)), 0) AS col_{}", condition,
          measure_sql(config.measure), i);
    }
    std::vector<std::string> values;
    if (row.bound) values.push_back(*row.bound);
    values.insert(values.end(), where_values.begin(), where_values.end());
    const std::string sql = "SELECT " + select +
                            " FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
                            "tl.transaction_id " +
                            row.join + " WHERE " + where + " GROUP BY row_code, row_label";
    storage::CachedQuery q(lease, sql);
    for (std::size_t i = 0; i < values.size(); ++i) q->bind(static_cast<int>(i + 1), values[i]);
    while (q->executeStep()) {
      const auto text = [&](int i) { return q->getColumn(i).isText() ? q->getColumn(i).getString() : std::string(); };
      auto [at, added] = rows.try_emplace({text(0), text(1)});
      ReportRow& r = at->second;
      if (added) {
        r.code = text(0);
        r.label = text(1);
        r.cells.assign(columns.size(), Decimal());
        // A data cell is in cents, also where only the other reading sums it.
        for (std::size_t i = 0; i < columns.size(); ++i) {
          if (std::holds_alternative<ColumnCondition>(columns[i].source)) r.cells[i] = Decimal::from_scaled(0, 2);
        }
      }
      int column = 2;
      for (const auto& cell : cells) r.cells[cell.first] += Decimal::from_scaled(q->getColumn(column++).getInt64(), 2);
    }
  };
  // Both readings leave out the year-end closing bookings, as every other
  // reader of balances does, and keep to the filter.
  const auto base_where = [&](std::vector<std::string>& values) {
    std::string where = "tl.company_id = ? AND t.is_posted = 1" + filter_where;
    values.push_back(company);
    values.insert(values.end(), filter_values.begin(), filter_values.end());
    where += " AND " + books::not_a_closing_booking_sql("t", "?");
    values.push_back(company);
    return where;
  };
  // Whether a line is on a balance-sheet account; a line on an id the
  // chart lacks counts with the results.
  const auto on_balance_sheet = [&](bool yes, std::vector<std::string>& values) {
    values.push_back(company);
    return std::string(yes ? " AND" : " AND NOT") +
           " tl.account_id IN (SELECT id FROM ledger_accounts WHERE company_id = ? AND account_type = 'Balance')";
  };

  // Results: the movements, the bookings dated in the range and the column.
  {
    std::vector<std::pair<std::size_t, std::string>> cells;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (const auto* c = std::get_if<ColumnCondition>(&columns[i].source)) cells.emplace_back(i, c->sql);
    }
    std::vector<std::string> values;
    std::string where = base_where(values);
    where += on_balance_sheet(false, values) + " AND t.date >= ? AND t.date <= ?";
    values.insert(values.end(), {range.from, range.to});
    read(cells, where, values);
  }
  // Balance-sheet accounts: the balance at each column's last day (the
  // range's end at the latest), as the trial balance of that day's fiscal
  // year gives it, so a range across the turn of a year counts the new
  // year's start once, whatever its dates. One query per fiscal year.
  {
    std::map<std::int32_t, std::vector<std::pair<std::size_t, std::string>>> by_year;
    std::map<std::int32_t, std::string> last_of_year;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const auto* c = std::get_if<ColumnCondition>(&columns[i].source);
      if (!c) continue;
      const std::string& wanted = c->last_day.empty() || range.to < c->last_day ? range.to : c->last_day;
      const auto day = core::Date::try_parse_strict(wanted);
      if (!day || wanted < range.from) continue;
      const std::int32_t year = fiscal_year_of(lease, company, *day);
      const std::string quoted = "'" + day->to_string() + "'";
      by_year[year].emplace_back(i, books::dated_up_to_sql("t", year, quoted));
      auto& last = last_of_year[year];
      if (last < quoted) last = quoted;
    }
    for (const auto& [year, cells] : by_year) {
      std::vector<std::string> values;
      std::string where = base_where(values);
      where += on_balance_sheet(true, values);
      where += " AND " + books::year_balance_lines_sql("t", year, books::opening_year(lease, company, year)) +
               " AND " + books::dated_up_to_sql("t", year, last_of_year[year]);
      read(cells, where, values);
    }
  }

  ReportResult result;
  for (const auto& c : columns) result.columns.push_back(c.label);
  result.totals.assign(columns.size(), Decimal());
  const bool desc = config.sort.direction == SortDirection::Desc;
  for (auto& [key, r] : rows) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (std::holds_alternative<ColumnCondition>(columns[i].source)) result.totals[i] += r.cells[i];
    }
    derive(r.cells, columns);
    result.rows.push_back(std::move(r));
  }
  // Texts in byte order, as SQLite compares them.
  const bool by_code = config.sort.by == SortKey::Code;
  const bool reversed = desc && config.sort.by != SortKey::Total;
  std::stable_sort(result.rows.begin(), result.rows.end(), [&](const ReportRow& a, const ReportRow& b) {
    const auto ka = by_code ? std::tie(a.code, a.label) : std::tie(a.label, a.code);
    const auto kb = by_code ? std::tie(b.code, b.label) : std::tie(b.label, b.code);
    return reversed ? kb < ka : ka < kb;
  });
  derive(result.totals, columns);
  if (config.sort.by == SortKey::Total) {
    const auto total = [&](const ReportRow& r) {
      Decimal sum;
      for (std::size_t i = 0; i < columns.size() && i < r.cells.size(); ++i) {
        if (std::holds_alternative<ColumnCondition>(columns[i].source)) sum += r.cells[i];
      }
      return sum;
    };
    std::stable_sort(result.rows.begin(), result.rows.end(), [&](const ReportRow& a, const ReportRow& b) {
      return desc ? total(a) > total(b) : total(a) < total(b);
    });
  }
  if (config.insights.enabled) result.insights = compute_insights(config.columns, columns, result.rows, config.insights);
  return result;
}

}  // namespace morvinta::reports
