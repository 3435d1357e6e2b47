/*
 * Works out which calendar months a margin recompute must cover and hands them one by one to the
 * VAT module. The months come from two sources: the sale and purchase dates in margin_goods, and
 * the rows in margin_period_totals, mapped to the month their period starts in. Both feed one
 * ordered set, so a month found twice is recomputed once. The goods count reads margin_goods
 * alone. Of the filter, just the two dates and the year are used here.
 */
#include "modules/bulk/margin_totals.hpp"

#include <map>
#include <optional>
#include <set>
#include <utility>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "books/booking_dates.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "modules/bulk/selection.hpp"
#include "modules/vat/margin.hpp"

namespace morvinta::bulk {

namespace {

using Month = std::pair<std::int32_t, int>;

// strftime('%Y') yields four-digit text and the comparison is between texts, so the year is padded
// to match: 987 becomes "0987".
std::string year_text(std::int32_t year) { return fmt::format("{:04d}", year); }

// " AND <column> >= ?" and the like for the filter's dates and year.
void push_date_conditions(std::string& sql, std::vector<std::string>& params, const std::string& column,
                          const BulkFilter& filter) {
  if (filter.date_from) {
    sql += " AND " + column + " >= ?";
    params.push_back(*filter.date_from);
  }
  if (filter.date_to) {
    sql += " AND " + column + " <= ?";
    params.push_back(*filter.date_to);
  }
  if (filter.fiscal_year) {
    sql += " AND strftime('%Y', " + column + ") = ?";
    params.push_back(year_text(*filter.fiscal_year));
  }
}

// Accepts a value only when stoi consumes the whole text: "07" gives 7, while "7x" stops after one
// character and gives none. Empty or out-of-range text makes stoi throw, which also ends as none.
std::optional<int> as_int(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  const std::string text = column.getString();
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used != text.size()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::set<Month> months_to_recompute(storage::Lease& conn, const std::string& company_id, const BulkFilter& filter) {
  std::set<Month> months;
  std::string sql =
      "SELECT DISTINCT strftime('%Y', g.sale_date), strftime('%m', g.sale_date) FROM margin_goods g "
      "WHERE g.company_id = ? AND g.sale_date IS NOT NULL";
  std::vector<std::string> params{company_id};
  push_date_conditions(sql, params, "g.sale_date", filter);
  // The ? marks are positional, so the company and the filter values are pushed a second time, in
  // the order this half names them. A null purchase_date needs no test: its year and month read as
  // null and the row is dropped in the loop below.
  sql +=
      " UNION SELECT DISTINCT strftime('%Y', g.purchase_date), strftime('%m', g.purchase_date) FROM margin_goods g "
      "WHERE g.company_id = ?";
  params.push_back(company_id);
  push_date_conditions(sql, params, "g.purchase_date", filter);
  SQLite::Statement q(conn.db(), sql);
  bind_texts(q, params);
  while (q.executeStep()) {
    const auto y = as_int(q.getColumn(0)), m = as_int(q.getColumn(1));
    if (y && m) months.emplace(*y, *m);
  }

  // Stored months the filter covers, also those that no longer have goods.
  // A row is kept per fiscal period: its month is the one its period begins
  // in, stored or, in a year not yet made, as making it would lay it out.
  books::PeriodPlacement placement(conn, company_id);
  // Keeps the laid-out periods per fiscal year, so that several stored rows of one year ask the
  // placement once.
  std::map<int, std::vector<books::PlacedPeriod>> unstored_years;
  SQLite::Statement s(conn.db(),
                      "SELECT m.fiscal_year, m.period_number, p.start_date FROM margin_period_totals m "
                      "LEFT JOIN fiscal_periods p ON p.company_id = m.company_id AND p.fiscal_year = m.fiscal_year "
                      "AND p.period_number = m.period_number WHERE m.company_id = ?1");
  s.bind(1, company_id);
  while (s.executeStep()) {
    // Until the start date is known, month holds the period number; afterwards year and month are
    // calendar values. If period 7 of fiscal year 2024 starts on 2025-01-01, the row stands for
    // January 2025, and the filter's year is compared with 2025.
    int year = s.getColumn(0).getInt(), month = s.getColumn(1).getInt();
    std::optional<core::Date> start;
    if (!s.getColumn(2).isNull()) {
      start = core::Date::try_parse(s.getColumn(2).getString());
      if (!start) continue;
    } else {
      auto it = unstored_years.find(year);
      if (it == unstored_years.end()) it = unstored_years.emplace(year, placement.of_year(year)).first;
      for (const auto& p : it->second) {
        if (p.slot.period_number == month) start = p.first;
      }
      if (!start) continue;
    }
    year = start->year();
    month = static_cast<int>(start->month());
    if (month < 1 || month > 12) continue;
    if (filter.fiscal_year && *filter.fiscal_year != year) continue;
    const auto first = core::Date::from_ymd(year, static_cast<unsigned>(month), 1);
    if (!first) continue;
    const std::string from = first->to_string();
    const std::string to =
        core::Date::from_ymd(year, static_cast<unsigned>(month), core::days_in_month(year, static_cast<unsigned>(month)))
            ->to_string();
    // Dates in YYYY-MM-DD form sort by day when compared as text. Any overlap keeps the month: a
    // date_from of 2024-03-15 keeps March, which ends on 2024-03-31, and drops February.
    if (filter.date_to && from > *filter.date_to) continue;
    if (filter.date_from && to < *filter.date_from) continue;
    months.emplace(year, month);
  }
  return months;
}

}  // namespace

std::int64_t recompute_margin_totals(storage::Lease& conn, const std::string& company_id, const BulkFilter& filter) {
  const auto months = months_to_recompute(conn, company_id, filter);
  // The set is complete before the first month is recomputed, so what the recompute writes cannot
  // change which months are visited.
  for (const auto& [year, month] : months) vat::recompute_margin_month_exact(conn, company_id, year, month);
  return static_cast<std::int64_t>(months.size());
}

std::int64_t count_margin_goods(storage::Lease& conn, const std::string& company_id, const BulkFilter& filter) {
  std::string sql = "SELECT COUNT(*) FROM margin_goods WHERE company_id = ?";
  std::vector<std::string> params{company_id};
  // The bound is tested against both dates, hence the value pushed twice. A null sale_date makes
  // its own test null, and purchase_date then decides alone.
  if (filter.date_from) {
    sql += " AND (sale_date >= ? OR purchase_date >= ?)";
    params.insert(params.end(), {*filter.date_from, *filter.date_from});
  }
  if (filter.date_to) {
    sql += " AND (sale_date <= ? OR purchase_date <= ?)";
    params.insert(params.end(), {*filter.date_to, *filter.date_to});
  }
  if (filter.fiscal_year) {
    sql += " AND (strftime('%Y', sale_date) = ? OR strftime('%Y', purchase_date) = ?)";
    const std::string year = year_text(*filter.fiscal_year);
    params.insert(params.end(), {year, year});
  }
  SQLite::Statement q(conn.db(), sql);
  bind_texts(q, params);
  // COUNT without GROUP BY yields one row even when nothing matches, so the step's result needs no
  // check.
  q.executeStep();
  return q.getColumn(0).getInt64();
}

}  // namespace morvinta::bulk
