#include "modules/reports/builder_sql.hpp"

#include <algorithm>
#include <variant>

#include <SQLiteCpp/Column.h>
#include <fmt/format.h>

#include "books/account_totals.hpp"
#include "books/year_opening.hpp"
#include "modules/reports/builder_values.hpp"
#include "modules/reports/report_range.hpp"

namespace morvinta::reports {

namespace {

// The line's account, which every query joins for its type.
const std::string kAccountJoin =
    "LEFT JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id";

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

// The bookings and their lines, each booking's lines through the index by
// booking.
const std::string kBookingsThenLines =
    " FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id ";
// The lines and their bookings, in the planner's order.
const std::string kLinesThenBookings =
    " FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id ";

// The lines of the posted bookings the filter lets through (with its
// conditions on the line's account where `by_accounts`), the year-end
// closing bookings left out, as every other reader of balances leaves
// them out; its values follow the row join's.
BoundSql posted_lines(const LineSql& line, const std::string& company, bool by_accounts) {
  BoundSql out;
  out.sql = "tl.company_id = ? AND t.is_posted = 1" + (by_accounts ? line.account_where : std::string()) +
            line.line_where + " AND " + books::not_a_closing_booking_sql("t", "?");
  out.values.push_back(company);
  if (by_accounts) out.values.insert(out.values.end(), line.account_values.begin(), line.account_values.end());
  out.values.insert(out.values.end(), line.line_values.begin(), line.line_values.end());
  out.values.push_back(company);
  return out;
}

// A statement of `select` over `from` and the row join, the lines
// `where` names; the row join's value first.
BoundSql statement(const LineSql& line, const std::string& select, const std::string& from, bool row_join,
                   const BoundSql& where) {
  BoundSql out;
  out.sql = "SELECT " + select + from + (row_join ? line.row_join : std::string()) + " WHERE " + where.sql;
  if (row_join && line.row_bound) out.values.push_back(*line.row_bound);
  out.values.insert(out.values.end(), where.values.begin(), where.values.end());
  return out;
}

}  // namespace

void prepare(storage::CachedQuery& q, const BoundSql& statement) {
  for (std::size_t i = 0; i < statement.values.size(); ++i) q->bind(static_cast<int>(i + 1), statement.values[i]);
}

LineSql line_sql(const ReportConfig& config) {
  LineSql out;
  const RowSpec& rows = config.rows;
  if (const auto* g = std::get_if<AccountGroupRows>(&rows.value)) {
    // The level is checked to 1..5 before, so the text is one of five.
    out.row_code = out.row_label = fmt::format("SUBSTR(tl.account_id, 1, {})", static_cast<unsigned>(g->level));
  } else if (const auto* d = std::get_if<DimensionRows>(&rows.value)) {
    out.row_join =
        "LEFT JOIN transaction_line_analysis tla_r ON tla_r.company_id = tl.company_id AND tla_r.transaction_id "
        "= tl.transaction_id AND tla_r.line_nr = tl.line_nr AND tla_r.dimension_id = ? LEFT JOIN analysis_values "
        "av_r ON av_r.company_id = tl.company_id AND av_r.id = tla_r.value_id";
    out.row_bound = d->dimension_id;
    out.row_code = "COALESCE(av_r.code, '(none)')";
    out.row_label = "COALESCE(av_r.name, '(geen tag)')";
  } else if (std::holds_alternative<JournalRows>(rows.value)) {
    out.row_join = "LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id";
    out.row_code = "t.journal_id";
    out.row_label = "COALESCE(j.description, t.journal_id)";
  } else {
    out.by_account = true;
    out.row_code = "tl.account_id";
    out.row_label = "COALESCE(la.description, tl.account_id)";
  }
  out.cents = fmt::format("CAST(ROUND({} * 100) AS INTEGER)", measure_sql(config.measure));

  const auto& f = config.filter;
  if (f.account_range) {
    out.account_where += " AND tl.account_id >= ? AND tl.account_id <= ?";
    out.account_values.insert(out.account_values.end(), {f.account_range->first, f.account_range->second});
  }
  const auto in_list = [&](const std::optional<std::vector<std::string>>& ids, const char* column, std::string& where,
                           std::vector<std::string>& values) {
    if (!ids || ids->empty()) return;
    where += fmt::format(" AND {} IN ({})", column, marks(ids->size()));
    values.insert(values.end(), ids->begin(), ids->end());
  };
  in_list(f.account_ids, "tl.account_id", out.account_where, out.account_values);
  in_list(f.journal_ids, "t.journal_id", out.line_where, out.line_values);
  in_list(f.relation_ids, "tl.relation_id", out.line_where, out.line_values);
  for (const auto& d : f.dimension_filters) {
    if (d.value_ids.empty()) continue;
    out.line_where += fmt::format(
        " AND EXISTS (SELECT 1 FROM transaction_line_analysis tla WHERE tla.company_id = tl.company_id AND "
        "tla.transaction_id = tl.transaction_id AND tla.line_nr = tl.line_nr AND tla.dimension_id = ? AND "
        "tla.value_id IN ({}))",
        marks(d.value_ids.size()));
    out.line_values.push_back(d.dimension_id);
    out.line_values.insert(out.line_values.end(), d.value_ids.begin(), d.value_ids.end());
  }
  out.names_accounts = f.account_range || (f.account_ids && !f.account_ids->empty());
  out.names_lines = out.names_accounts || (f.relation_ids && !f.relation_ids->empty());
  return out;
}

BoundSql one_reading_sql(const LineSql& line, const std::string& company, const ReportDateRange& range,
                         const std::vector<std::string>& booked, bool with_booking_id) {
  BoundSql where = posted_lines(line, company, true);
  std::string any = "(t.date >= ? AND t.date <= ?)";
  where.values.insert(where.values.end(), {range.from, range.to});
  for (const auto& b : booked) any += " OR (" + b + ")";
  where.sql += " AND (" + any + ")";
  const std::string select = (line.by_account ? std::string() : line.row_code + ", " + line.row_label + ", ") +
                             "tl.account_id, t.fiscal_year, t.period_number, t.date" +
                             (with_booking_id ? ", t.id, " : ", ") + line.cents;
  // The bookings first, each one's lines through the index by booking,
  // unless the filter names lines an index of lines finds (the planner's
  // choice then). The chart is read apart: no join of the accounts.
  return statement(line, select, line.names_lines ? kLinesThenBookings : kBookingsThenLines, !line.by_account, where);
}

std::string balance_year_sql(std::int32_t year, std::optional<std::int32_t> opening, const std::string& last_day) {
  return books::year_balance_lines_sql("t", year, opening) + " AND " +
         books::dated_up_to_sql("t", year, "'" + last_day + "'");
}

std::string carried_years_sql(std::int32_t year, std::optional<std::int32_t> since) {
  return "t.fiscal_year < " + std::to_string(year) + (since ? " AND t.fiscal_year >= " + std::to_string(*since) : "");
}

BoundSql carried_lines_sql(const LineSql& line, const std::string& company, const std::string& years, bool one_row) {
  BoundSql where = posted_lines(line, company, false);
  where.sql += " AND la.account_type = 'ProfitLoss' AND " + years;
  const std::string select =
      (one_row ? std::string("'', ''") : line.row_code + ", " + line.row_label) + ", NULL, 1, " + line.cents;
  return statement(line, select, kLinesThenBookings + kAccountJoin + " ", !line.by_account, where);
}

// After the last day of its year (its stored periods, else twelve months
// from the start month), each year sought through the index of the years'
// dates; a year that cannot be dated holds none. Books hold few or none.
std::vector<std::int64_t> bookings_dated_after_their_year(storage::Lease& lease, const std::string& company) {
  std::vector<std::int64_t> out;
  const auto years = books::book_years(lease, company);
  if (!years) return out;
  storage::CachedQuery q(lease,
                         "SELECT id FROM transactions INDEXED BY idx_transactions_card_order WHERE company_id = ?1 AND "
                         "fiscal_year = ?2 AND is_posted = 1 AND date > ?3");
  // Years beyond a few hundred are no books anyone keeps; they count by date.
  const std::int32_t last = std::min<std::int64_t>(years->last, static_cast<std::int64_t>(years->first) + 400);
  for (std::int32_t y = years->first; y <= last; ++y) {
    const auto span = fiscal_year_span(lease, company, y);
    if (!span) continue;
    q->bind(1, company);
    q->bind(2, y);
    q->bind(3, span->last.to_string());
    while (q->executeStep()) out.push_back(q->getColumn(0).getInt64());
    q->reset();
  }
  std::sort(out.begin(), out.end());
  return out;
}

Chart read_chart(storage::Lease& lease, const std::string& company) {
  Chart chart;
  storage::CachedQuery q(lease, "SELECT id, description, account_type FROM ledger_accounts WHERE company_id = ?1");
  q->bind(1, company);
  while (q->executeStep()) {
    const SQLite::Column id = q->getColumn(0), description = q->getColumn(1), type = q->getColumn(2);
    if (!id.isText()) continue;
    const std::string_view kind = text_of(type);
    ChartAccount account{type.isText() && kind == "Balance"      ? AccountKind::Balance
                         : type.isText() && kind == "ProfitLoss" ? AccountKind::ProfitLoss
                         : type.isNull()                         ? AccountKind::Missing
                                                                 : AccountKind::Other,
                         std::string(description.isNull() ? text_of(id) : text_of(description))};
    chart.emplace(std::string(text_of(id)), std::move(account));
  }
  return chart;
}

std::string account_label(storage::Lease& lease, const std::string& company, const std::string& account) {
  std::string label = account;
  storage::CachedQuery q(lease, "SELECT description FROM ledger_accounts WHERE company_id = ?1 AND id = ?2");
  q->bind(1, company);
  q->bind(2, account);
  if (q->executeStep() && q->getColumn(0).isText()) label = q->getColumn(0).getString();
  return label;
}

}  // namespace morvinta::reports
