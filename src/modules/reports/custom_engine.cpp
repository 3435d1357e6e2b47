#include "modules/reports/custom_engine.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "books/account_totals.hpp"
#include "books/capital_account.hpp"
#include "books/year_opening.hpp"
#include "core/api_error.hpp"
#include "modules/reports/report_range.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::reports {

namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;

// The line's account, which every query joins for its type.
const std::string kAccountJoin =
    "LEFT JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id";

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
  return {kAccountJoin, std::nullopt, "tl.account_id", "COALESCE(la.description, tl.account_id)"};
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

// The sums of integer cents per group (row code, row label, bucket) of the
// lines one statement reads, added up as the lines come: grouping in SQL
// would sort every line first and hold them all. A statement's columns are
// the row code, its label, the bucket (NULL for none), `masks` columns that
// say which of the sums the line counts in (bit b of mask m: sum m x
// kMaskBits + b), then the line's cents. Each sum is SQL's SUM over its
// group: a NULL adds nothing, a sum beyond 64 bits fails the read as
// SQLite's does. (One mask rather than a value per sum: each value read
// from a row costs a call into SQLite, on every line.)
class CentSums {
 public:
  static constexpr std::size_t kMaskBits = 62;

  struct Key {
    std::string code;
    std::string label;
    std::optional<std::int64_t> bucket;
  };
  struct Sums {
    std::vector<std::int64_t> cents;
    std::vector<bool> counted;  // a value that is not NULL was added
  };

  // The SQL of the mask columns of `conditions` (one per sum; empty for a
  // sum every line counts in), each column led by ", ".
  static std::string mask_sql(const std::vector<std::string>& conditions) {
    std::string out;
    for (std::size_t m = 0; m * kMaskBits < conditions.size(); ++m) {
      std::string mask;
      for (std::size_t b = 0; b < kMaskBits && m * kMaskBits + b < conditions.size(); ++b) {
        const std::string& c = conditions[m * kMaskBits + b];
        const std::string bit = std::to_string(std::int64_t{1} << b);
        mask += (b == 0 ? "" : " + ") + (c.empty() ? bit : "(CASE WHEN " + c + " THEN " + bit + " ELSE 0 END)");
      }
      out += ", " + mask;
    }
    return out;
  }

  explicit CentSums(std::size_t width) : width_(width), masks_((width + kMaskBits - 1) / kMaskBits) {}

  // Steps through the statement, adding every line.
  void add_all(SQLite::Statement& q) {
    if (!q.executeStep()) return;
    // Taken once: a Column per line would share the statement anew each time.
    std::vector<SQLite::Column> columns;
    for (int i = 0; i < static_cast<int>(4 + masks_); ++i) columns.push_back(q.getColumn(i));
    const SQLite::Column& value = columns.back();
    do {
      const KeyView key{text(columns[0]), text(columns[1]),
                        columns[2].isNull() ? std::nullopt : std::optional<std::int64_t>(columns[2].getInt64())};
      auto at = groups_.find(key);
      if (at == groups_.end()) {
        at = groups_.emplace(Key{std::string(key.code), std::string(key.label), key.bucket},
                             Sums{std::vector<std::int64_t>(width_, 0), std::vector<bool>(width_, false)})
                 .first;
      }
      if (value.isNull()) continue;
      const std::int64_t cents = value.getInt64();
      Sums& sums = at->second;
      for (std::size_t m = 0; m < masks_; ++m) {
        for (auto bits = static_cast<std::uint64_t>(columns[3 + m].getInt64()); bits != 0; bits &= bits - 1) {
          const std::size_t k = m * kMaskBits + static_cast<std::size_t>(__builtin_ctzll(bits));
          if (k >= width_) break;
          if (__builtin_add_overflow(sums.cents[k], cents, &sums.cents[k])) {
            throw SQLite::Exception("integer overflow", SQLITE_ERROR);
          }
          sums.counted[k] = true;
        }
      }
    } while (q.executeStep());
  }

  // The groups in the order "GROUP BY code, label, bucket" gives them.
  template <class Each>
  void each(const Each& f) const {
    for (const auto& [key, sums] : groups_) f(key, sums);
  }

  // The groups in the order of "GROUP BY code, label, bucket ORDER BY
  // <code or label> [DESC], bucket": SQLite's sort keeps the grouping's
  // order among equal keys.
  template <class Each>
  void each_sorted(bool by_code, bool desc, const Each& f) const {
    std::vector<const std::pair<const Key, Sums>*> order;
    order.reserve(groups_.size());
    for (const auto& g : groups_) order.push_back(&g);
    std::stable_sort(order.begin(), order.end(), [&](const auto* a, const auto* b) {
      const std::string& x = by_code ? a->first.code : a->first.label;
      const std::string& y = by_code ? b->first.code : b->first.label;
      if (x != y) return desc ? y < x : x < y;
      return a->first.bucket < b->first.bucket;  // NULL first, as SQLite sorts it
    });
    for (const auto* g : order) f(g->first, g->second);
  }

 private:
  struct KeyView {
    std::string_view code;
    std::string_view label;
    std::optional<std::int64_t> bucket;
  };
  struct Before {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      const std::string_view ac(a.code), bc(b.code);
      if (ac != bc) return ac < bc;
      const std::string_view al(a.label), bl(b.label);
      if (al != bl) return al < bl;
      return a.bucket < b.bucket;
    }
  };

  // A text column's bytes; any other value reads as "".
  static std::string_view text(const SQLite::Column& c) {
    if (!c.isText()) return {};
    const char* bytes = c.getText(nullptr);
    return bytes == nullptr ? std::string_view() : std::string_view(bytes, static_cast<std::size_t>(c.getBytes()));
  }

  std::size_t width_;
  std::size_t masks_;
  std::map<Key, Sums, Before> groups_;
};

// The posted bookings dated outside their own fiscal year: before the
// first or after the last day of its year (its stored periods, else twelve
// months from the start month), each year sought through the index of the
// years' dates; a year that cannot be dated holds none. Books hold few or
// none.
std::vector<std::int64_t> bookings_outside_their_year(storage::Lease& lease, const std::string& company) {
  std::vector<std::int64_t> out;
  const auto years = books::book_years(lease, company);
  if (!years) return out;
  storage::CachedQuery q(lease,
                         "SELECT id FROM transactions INDEXED BY idx_transactions_card_order WHERE company_id = ?1 AND "
                         "fiscal_year = ?2 AND is_posted = 1 AND date < ?3 UNION ALL SELECT id FROM transactions "
                         "INDEXED BY idx_transactions_card_order WHERE company_id = ?1 AND fiscal_year = ?2 AND "
                         "is_posted = 1 AND date > ?4");
  // Years beyond a few hundred are no books anyone keeps; they count by date.
  const std::int32_t last = std::min<std::int64_t>(years->last, static_cast<std::int64_t>(years->first) + 400);
  for (std::int32_t y = years->first; y <= last; ++y) {
    const auto span = fiscal_year_span(lease, company, y);
    if (!span) continue;
    q->bind(1, company);
    q->bind(2, y);
    q->bind(3, span->first.to_string());
    q->bind(4, span->last.to_string());
    while (q->executeStep()) out.push_back(q->getColumn(0).getInt64());
    q->reset();
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A text column's bytes; any other value reads as "".
std::string_view text_of(const SQLite::Column& c) {
  if (!c.isText()) return {};
  const char* bytes = c.getText(nullptr);
  return bytes == nullptr ? std::string_view() : std::string_view(bytes, static_cast<std::size_t>(c.getBytes()));
}

// A value of an integer column (a booking's year or period) compared with
// an integer as SQLite compares them: a real by its value, text or a blob
// above every number, NULL in no comparison.
class SqlNumber {
 public:
  static SqlNumber of(const SQLite::Column& c) {
    SqlNumber n;
    n.type_ = c.getType();
    if (n.type_ == SQLITE_INTEGER) n.integer_ = c.getInt64();
    else if (n.type_ == SQLITE_FLOAT) n.real_ = c.getDouble();
    return n;
  }
  bool lt(std::int64_t v) const { return known() && order(v) < 0; }
  bool le(std::int64_t v) const { return known() && order(v) <= 0; }
  bool ge(std::int64_t v) const { return known() && order(v) >= 0; }
  bool eq(std::int64_t v) const { return known() && order(v) == 0; }
  bool ne(std::int64_t v) const { return known() && order(v) != 0; }

 private:
  bool known() const { return type_ != SQLITE_NULL; }
  int order(std::int64_t v) const {
    if (type_ == SQLITE_INTEGER) return integer_ < v ? -1 : integer_ > v ? 1 : 0;
    if (type_ == SQLITE_FLOAT) {
      const auto w = static_cast<double>(v);
      return real_ < w ? -1 : real_ > w ? 1 : 0;
    }
    return 1;
  }
  int type_ = SQLITE_NULL;
  std::int64_t integer_ = 0;
  double real_ = 0;
};

// A booking's date compared with a day ("%Y-%m-%d") as SQLite compares a
// text column with text: bytes in order for text, a blob above all text, a
// number below it, NULL in no comparison.
struct SqlDate {
  int type = SQLITE_NULL;
  std::string_view text;  // for text

  static SqlDate of(const SQLite::Column& c) {
    SqlDate d;
    d.type = c.getType();
    if (d.type == SQLITE_TEXT) d.text = text_of(c);
    return d;
  }
  bool is_text() const { return type == SQLITE_TEXT; }
  bool lt(std::string_view day) const { return type != SQLITE_NULL && order(day) < 0; }
  bool le(std::string_view day) const { return type != SQLITE_NULL && order(day) <= 0; }
  bool ge(std::string_view day) const { return type != SQLITE_NULL && order(day) >= 0; }

 private:
  int order(std::string_view day) const {
    if (type == SQLITE_TEXT) return text.compare(day);
    return type == SQLITE_BLOB ? 1 : -1;
  }
};

// The kind of a line's account as the chart gives it; Missing for an id the
// chart lacks.
enum class AccountKind { Balance, ProfitLoss, Other, Missing };
struct ChartAccount {
  AccountKind kind;
  std::string label;  // the row label of its lines: COALESCE(description, id) as text
};
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Chart = std::unordered_map<std::string, ChartAccount, TextHash, std::equal_to<>>;

// The company's chart by account id (text ids only: no line's text id
// joins another).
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

// A report row's code and label, as a key looked up per line.
struct RowKey {
  std::string code;
  std::string label;
};
struct RowKeyView {
  std::string_view code;
  std::string_view label;
};
bool operator==(const RowKey& a, const RowKey& b) { return a.code == b.code && a.label == b.label; }
bool operator==(const RowKey& a, const RowKeyView& b) { return a.code == b.code && a.label == b.label; }
struct RowKeyHash {
  using is_transparent = void;
  std::size_t hash(std::string_view code, std::string_view label) const {
    const std::size_t h = std::hash<std::string_view>{}(code);
    return h ^ (std::hash<std::string_view>{}(label) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
  std::size_t operator()(const RowKey& k) const { return hash(k.code, k.label); }
  std::size_t operator()(const RowKeyView& k) const { return hash(k.code, k.label); }
};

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
                               core::Date utc_today, const EngineRules& rules) {
  if (auto key = validate_report_config(config)) throw core::ApiError::validation(*key);
  const ReportDateRange range = resolve_report_date_range(config, utc_today);
  const auto columns = build_report_columns(config.columns, range, utc_today);
  const RowSql row = row_spec_sql(config.rows);

  // The filter's conditions, shared by the readings below: those on the
  // line's account, then the others.
  std::vector<std::string> filter_values, line_values;
  std::string filter_where, line_where;
  const auto& f = config.filter;
  if (f.account_range) {
    filter_where += " AND tl.account_id >= ? AND tl.account_id <= ?";
    filter_values.insert(filter_values.end(), {f.account_range->first, f.account_range->second});
  }
  const auto in_list = [&](const std::optional<std::vector<std::string>>& ids, const char* column, std::string& where,
                           std::vector<std::string>& values) {
    if (!ids || ids->empty()) return;
    where += fmt::format(" AND {} IN ({})", column, marks(ids->size()));
    values.insert(values.end(), ids->begin(), ids->end());
  };
  in_list(f.account_ids, "tl.account_id", filter_where, filter_values);
  in_list(f.journal_ids, "t.journal_id", line_where, line_values);
  in_list(f.relation_ids, "tl.relation_id", line_where, line_values);
  for (const auto& d : f.dimension_filters) {
    if (d.value_ids.empty()) continue;
    line_where += fmt::format(
        " AND EXISTS (SELECT 1 FROM transaction_line_analysis tla WHERE tla.company_id = tl.company_id AND "
        "tla.transaction_id = tl.transaction_id AND tla.line_nr = tl.line_nr AND tla.dimension_id = ? AND "
        "tla.value_id IN ({}))",
        marks(d.value_ids.size()));
    line_values.push_back(d.dimension_id);
    line_values.insert(line_values.end(), d.value_ids.begin(), d.value_ids.end());
  }
  filter_where += line_where;
  filter_values.insert(filter_values.end(), line_values.begin(), line_values.end());

  // A profit-and-loss line (or one on an id the chart lacks) counts in a
  // column when it is dated in the range and the column. A balance-sheet
  // line counts towards the balance at each column's last day (the range's
  // end at the latest), as the trial balance of that day's fiscal year gives
  // it: the start of that year and its bookings up to the day, so a range
  // across the turn of a year counts the new year's start once, whatever its
  // dates. Balance lines are summed once each, by the first of the year's
  // days they count towards, and the balances added up from those sums.
  // A result line dated outside its own fiscal year counts in the column of
  // the year whose result holds it: a line dated after its year is in that
  // year's result, which a later year carries on the capital account; one
  // dated before its year counts as of the year's first day, as the trial
  // balance of every day of that year holds it. Every other result line
  // counts by its date (dated_in_own_year below).
  // Only a balance measure reads a balance: a total of one side or a count
  // of lines counts the lines dated in the range and the column, whatever
  // their account, but no opening: the start of a year is no movement in
  // it, and closing a year changes no figure of the next.
  const bool balance_measure = config.measure == Measure::DebitMinusCredit || config.measure == Measure::CreditMinusDebit;
  const std::string result_line =
      balance_measure ? "COALESCE(la.account_type, '') <> 'Balance'" : "t.period_number <> 0";
  struct BalanceYear {
    std::string lines;                // the year's balance lines, all days
    std::optional<std::int32_t> opening;  // the latest year with an opening of its own, up to this one
    std::vector<std::string> days;    // the days asked in it, in order
    std::vector<std::size_t> columns;  // the columns reading it
  };
  std::map<std::int32_t, BalanceYear> balance_years;
  std::vector<std::string> column_day(columns.size());
  std::vector<std::int32_t> column_year(columns.size(), 0);
  for (std::size_t i = 0; i < columns.size() && balance_measure; ++i) {
    const auto* c = std::get_if<ColumnCondition>(&columns[i].source);
    if (!c) continue;
    const std::string& wanted = c->last_day.empty() || range.to < c->last_day ? range.to : c->last_day;
    const auto day = core::Date::try_parse_strict(wanted);
    if (!day || wanted < range.from) continue;
    const std::int32_t year = fiscal_year_of(lease, company, *day);
    auto [at, added] = balance_years.try_emplace(year);
    if (added) {
      at->second.opening = books::opening_year(lease, company, year);
      at->second.lines = books::year_balance_lines_sql("t", year, at->second.opening);
    }
    at->second.days.push_back(day->to_string());
    at->second.columns.push_back(i);
    column_day[i] = day->to_string();
    column_year[i] = year;
  }
  for (auto& [year, y] : balance_years) {
    std::sort(y.days.begin(), y.days.end());
    y.days.erase(std::unique(y.days.begin(), y.days.end()), y.days.end());
  }
  // The first day of each year the columns read, for its result lines
  // dated before it.
  std::map<std::int32_t, std::string> year_first_day;
  for (const auto& [year, y] : balance_years) {
    if (const auto span = fiscal_year_span(lease, company, year)) year_first_day[year] = span->first.to_string();
  }
  // "<condition> as of <day>": a column's condition reads the line's date
  // only, so the day stands in for it.
  const auto as_of_day = [](std::string condition, const std::string& day) {
    const std::string quoted = "'" + day + "'";
    for (std::size_t at = condition.find("t.date"); at != std::string::npos; at = condition.find("t.date", at)) {
      condition.replace(at, 6, quoted);
      at += quoted.size();
    }
    return condition;
  };
  // The result lines dated before their year whose first day the range
  // holds.
  std::string early_lines;
  for (const auto& [year, day] : year_first_day) {
    if (day < range.from || range.to < day) continue;
    early_lines += " OR (t.fiscal_year = " + std::to_string(year) + " AND t.date < '" + day + "')";
  }
  std::vector<std::string> where_values{company};
  where_values.insert(where_values.end(), filter_values.begin(), filter_values.end());
  where_values.push_back(company);
  // The year-end closing bookings are left out, as every other reader of
  // balances leaves them out.
  const std::string base_where =
      "tl.company_id = ? AND t.is_posted = 1" + filter_where + " AND " + books::not_a_closing_booking_sql("t", "?");
  const std::string from = " FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
                           "tl.transaction_id " + kAccountJoin + " " +
                           (row.join == kAccountJoin ? std::string() : row.join);
  const bool desc = config.sort.direction == SortDirection::Desc;

  // Rows in the order the queries give them; per row and balance year the
  // sums of its lines by day.
  std::vector<ReportRow> read_rows;
  std::map<std::pair<std::string, std::string>, std::size_t> row_at;
  std::map<std::pair<std::size_t, std::int32_t>, std::vector<std::int64_t>> balance_sums;
  const auto row_of = [&](const std::string& code, const std::string& label) -> std::size_t {
    auto [at, added] = row_at.try_emplace({code, label}, read_rows.size());
    if (added) {
      ReportRow r;
      r.code = code;
      r.label = label;
      r.cells.assign(columns.size(), Decimal());
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (std::holds_alternative<ColumnCondition>(columns[i].source)) r.cells[i] = Decimal::from_scaled(0, 2);
      }
      read_rows.push_back(std::move(r));
    }
    return at->second;
  };
  const bool by_code = config.sort.by == SortKey::Code;
  const bool desc_order = desc && config.sort.by != SortKey::Total;
  const std::string measure = measure_sql(config.measure);
  const std::string cents = "CAST(ROUND({} * 100) AS INTEGER)";

  // A result line dated within its own fiscal year counts in the columns
  // that hold its date, as the profit and loss over those days counts it;
  // only one dated outside its year counts where the trial balance holds
  // it: in a column of its own year, one dated before the year as of the
  // year's first day (the rule above). Those are few, so they are found by
  // their bookings through the index of the years' dates and read on their
  // own: every other line is placed by its date alone, with no test of its
  // year.
  const bool by_own_year_only = balance_measure && rules.results_by_own_year_only;
  std::vector<std::int64_t> outside_own_year;
  if (balance_measure && !by_own_year_only) outside_own_year = bookings_outside_their_year(lease, company);
  std::string outside_list;
  if (!outside_own_year.empty()) outside_list = storage::json_key_list(outside_own_year);

  // The data columns, and the condition each puts on a line its date does
  // not place.
  std::vector<std::size_t> data;
  std::vector<const ColumnCondition*> data_columns;
  std::vector<std::string> own_year_conditions;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto* c = std::get_if<ColumnCondition>(&columns[i].source);
    if (!c) continue;
    data.push_back(i);
    data_columns.push_back(c);
    own_year_conditions.push_back(c->sql);
    if (!column_day[i].empty()) {
      const std::string year = std::to_string(column_year[i]);
      const auto first_day = year_first_day.find(column_year[i]);
      if (first_day == year_first_day.end()) {
        own_year_conditions.back() = "(" + c->sql + ") AND t.fiscal_year = " + year;
      } else {
        const std::string& day = first_day->second;
        own_year_conditions.back() = "t.fiscal_year = " + year + " AND ((t.date >= '" + day + "' AND (" + c->sql +
                                     ")) OR (t.date < '" + day + "' AND (" + as_of_day(c->sql, day) + ")))";
      }
    }
  }

  // A year without an opening of its own starts with the results of the
  // years it carries (since the latest opening, else all before it) on the
  // capital account, as the trial balance starts it, all of it counting
  // towards every day of the year.
  std::string capital;
  bool capital_wanted = false;
  // Where rows are accounts the result lands on the capital account's row;
  // by journal or tag it stays on its line's.
  std::optional<std::pair<std::string, std::string>> capital_row;
  struct Carried {
    std::int32_t year;
    const BalanceYear* y;
    std::string years;  // "<booking `t` is of a year carried>"
    std::optional<std::int32_t> since;  // the first year carried; none: all before `year`
  };
  std::vector<Carried> carried;
  if (!balance_years.empty()) {
    capital = books::capital_account(lease, company).account;
    capital_wanted =
        (!f.account_range || (f.account_range->first <= capital && capital <= f.account_range->second)) &&
        (!f.account_ids || f.account_ids->empty() ||
         std::find(f.account_ids->begin(), f.account_ids->end(), capital) != f.account_ids->end());
    if (const auto* g = std::get_if<AccountGroupRows>(&config.rows.value)) {
      const std::string code = capital.substr(0, g->level);
      capital_row.emplace(code, code);
    } else if (!std::holds_alternative<DimensionRows>(config.rows.value) &&
               !std::holds_alternative<JournalRows>(config.rows.value)) {
      std::string label = capital;
      storage::CachedQuery q(lease, "SELECT description FROM ledger_accounts WHERE company_id = ?1 AND id = ?2");
      q->bind(1, company);
      q->bind(2, capital);
      if (q->executeStep() && q->getColumn(0).isText()) label = q->getColumn(0).getString();
      capital_row.emplace(capital, label);
    }
    for (const auto& [year, y] : balance_years) {
      if (!capital_wanted) break;
      const auto opening = books::opening_year(lease, company, year);
      if (opening && *opening == year) continue;
      carried.push_back({year, &y,
                         "t.fiscal_year < " + std::to_string(year) +
                             (opening ? " AND t.fiscal_year >= " + std::to_string(*opening) : ""),
                         opening});
    }
  }
  // The carried results are summed in the one reading below where they are
  // the lines the filter lets through (it names no account) and few years
  // are carried; else each year is read on its own.
  const bool carried_apart =
      f.account_range || (f.account_ids && !f.account_ids->empty()) || carried.size() > CentSums::kMaskBits - 1;

  // What the readings find per row (code and label): the sums of its result
  // lines per data column, per balance year the sums of its balance lines per
  // bucket (the first of the year's days each counts towards), and per
  // carried year the sum of its results; `found` and `carried_found` tell
  // the groups read (a line without an amount among them, which a carried
  // result leaves out).
  struct Found {
    bool result = false;
    std::vector<std::int64_t> cells;
    std::vector<std::vector<std::int64_t>> balance;
    std::vector<std::vector<bool>> found;
    std::vector<std::int64_t> carried;
    std::vector<bool> carried_found;
  };
  const std::size_t year_count = balance_years.size();
  std::vector<std::int32_t> year_of_index;
  std::vector<std::size_t> buckets_of_index;
  for (const auto& [year, y] : balance_years) {
    year_of_index.push_back(year);
    buckets_of_index.push_back(y.days.size() + 1);
  }
  const std::size_t carried_count = carried_apart ? 0 : carried.size();
  std::unordered_map<RowKey, Found, RowKeyHash, std::equal_to<>> found;
  const auto found_of = [&](std::string_view code, std::string_view label) -> Found& {
    auto at = found.find(RowKeyView{code, label});
    if (at == found.end()) {
      Found f;
      f.cells.assign(data.size(), 0);
      f.balance.resize(year_count);
      f.found.resize(year_count);
      for (std::size_t j = 0; j < year_count; ++j) {
        f.balance[j].assign(buckets_of_index[j], 0);
        f.found[j].assign(buckets_of_index[j], false);
      }
      f.carried.assign(carried_count, 0);
      f.carried_found.assign(carried_count, false);
      at = found.emplace(RowKey{std::string(code), std::string(label)}, std::move(f)).first;
    }
    return at->second;
  };
  const auto add_cents = [](std::int64_t& sum, std::int64_t cents) {
    if (__builtin_add_overflow(sum, cents, &sum)) throw SQLite::Exception("integer overflow", SQLITE_ERROR);
  };

  // One reading of the lines placed by their date, of the balance lines of
  // every balance year and of the results carried. SQL tests only what the
  // booking says (one of the conditions below could hold for its lines);
  // what each line counts as is decided here, from its account's kind in
  // the chart read above, its booking's year, period and date, exactly as
  // SQLite compares those values: a join of the chart and a test per column
  // in SQL cost more per line than all the rest of the reading. Per line:
  // its row, its account, its booking's year, period and date (and number
  // where bookings dated outside their year are read apart), its cents.
  const bool results_here = !by_own_year_only;
  {
    const Chart chart = read_chart(lease, company);
    // The range's two days are the statement's last values, after the
    // filter's.
    std::vector<std::string> bookings;
    if (results_here) bookings.push_back("((t.date >= ? AND t.date <= ?)" + early_lines + ")");
    for (const auto& [year, y] : balance_years) {
      bookings.push_back(y.lines + " AND " + books::dated_up_to_sql("t", year, "'" + y.days.back() + "'"));
    }
    for (std::size_t k = 0; k < carried_count; ++k) bookings.push_back(carried[k].years);
    if (!bookings.empty()) {
      std::string booked;
      for (const auto& b : bookings) booked += (booked.empty() ? "(" : " OR (") + b + ")";
      const bool by_account = row.join == kAccountJoin;
      const bool outside_apart = results_here && !outside_own_year.empty();
      const bool lines_by_filter = f.account_range || (f.account_ids && !f.account_ids->empty()) ||
                                   (f.relation_ids && !f.relation_ids->empty());
      const std::string sql =
          "SELECT " + (by_account ? std::string() : row.code + ", " + row.label + ", ") +
          "tl.account_id, t.fiscal_year, t.period_number, t.date" + (outside_apart ? ", t.id, " : ", ") +
          fmt::format(fmt::runtime(cents), measure) +
          // The bookings first, each one's lines through the index by booking,
          // unless the filter names lines an index of lines finds (the
          // planner's choice then).
          (lines_by_filter ? " FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
                             "tl.transaction_id "
                           : " FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND "
                             "tl.transaction_id = t.id ") +
          (by_account ? std::string() : row.join) + " WHERE " + base_where + " AND (" + booked + ")";
      storage::CachedQuery q(lease, sql);
      int at = 0;
      if (!by_account && row.bound) q->bind(++at, *row.bound);
      for (const auto& v : where_values) q->bind(++at, v);
      if (results_here) {
        q->bind(++at, range.from);
        q->bind(++at, range.to);
      }

      // The conditions on the booking, as SQL tests them.
      struct EarlyYear {
        std::int32_t year;
        const std::string* first_day;
      };
      std::vector<EarlyYear> early;
      for (const auto& [year, day] : year_first_day) {
        if (day < range.from || range.to < day) continue;
        early.push_back({year, &day});
      }
      struct YearReading {
        std::int32_t year;
        std::optional<std::int32_t> opening;
        const std::vector<std::string>* days;
      };
      std::vector<YearReading> year_readings;
      for (const auto& [year, y] : balance_years) year_readings.push_back({year, y.opening, &y.days});

      if (q->executeStep()) {
        const int first = by_account ? 0 : 2;
        std::vector<SQLite::Column> cols;
        for (int i = 0; i < first + 5 + (outside_apart ? 1 : 0); ++i) cols.push_back(q->getColumn(i));
        const SQLite::Column& account_of = cols[first];
        const SQLite::Column& year_of = cols[first + 1];
        const SQLite::Column& period_of = cols[first + 2];
        const SQLite::Column& date_of = cols[first + 3];
        const SQLite::Column& value = cols.back();
        std::vector<std::optional<std::size_t>> bucket(year_count);
        Found* last = nullptr;
        std::string last_code, last_label;
        do {
          const std::string_view account_text = text_of(account_of);
          const ChartAccount* account = nullptr;
          if (account_of.isText()) {
            if (const auto in_chart = chart.find(account_text); in_chart != chart.end()) account = &in_chart->second;
          }
          const AccountKind kind = account ? account->kind : AccountKind::Missing;
          const SqlNumber year = SqlNumber::of(year_of), period = SqlNumber::of(period_of);
          const SqlDate date = SqlDate::of(date_of);
          const auto dated_up_to = [&](std::int32_t y, const std::string& day) {
            return year.lt(y) || period.eq(0) || date.le(day);
          };
          const bool result_kind = balance_measure ? kind != AccountKind::Balance : period.ne(0);
          bool placed = false;
          if (results_here && result_kind) {
            placed = date.ge(range.from) && date.le(range.to);
            for (std::size_t e = 0; e < early.size() && !placed; ++e) {
              placed = year.eq(early[e].year) && date.lt(*early[e].first_day);
            }
            if (placed && outside_apart) {
              placed = !std::binary_search(outside_own_year.begin(), outside_own_year.end(), cols[first + 4].getInt64());
            }
          }
          bool balance = false;
          if (kind == AccountKind::Balance) {
            for (std::size_t j = 0; j < year_count; ++j) {
              const YearReading& r = year_readings[j];
              bucket[j].reset();
              const bool of_year = r.opening && *r.opening == r.year
                                       ? year.eq(r.year)
                                       : year.le(r.year) && (!r.opening || year.ge(*r.opening));
              if (!of_year || !dated_up_to(r.year, r.days->back())) continue;
              std::size_t b = 0;
              if (!dated_up_to(r.year, r.days->front())) {
                for (b = 1; b < r.days->size() && !date.le((*r.days)[b]); ++b) {
                }
              }
              bucket[j] = b;
              balance = true;
            }
          }
          std::uint64_t carried_bits = 0;
          if (kind == AccountKind::ProfitLoss) {
            for (std::size_t k = 0; k < carried_count; ++k) {
              if (year.lt(carried[k].year) && (!carried[k].since || year.ge(*carried[k].since))) {
                carried_bits |= std::uint64_t{1} << k;
              }
            }
          }
          if (!placed && !balance && carried_bits == 0) continue;  // counts nowhere

          std::string_view code, label;
          if (by_account) {
            code = account_text;
            label = account ? std::string_view(account->label) : account_of.isText() ? account_text : std::string_view();
          } else {
            code = text_of(cols[0]);
            label = text_of(cols[1]);
          }
          if (!last || code != last_code || label != last_label) {
            last = &found_of(code, label);
            last_code.assign(code);
            last_label.assign(label);
          }
          Found& f = *last;
          const bool has_value = !value.isNull();
          const std::int64_t line_cents = has_value ? value.getInt64() : 0;
          if (balance) {
            for (std::size_t j = 0; j < year_count; ++j) {
              if (!bucket[j]) continue;
              f.found[j][*bucket[j]] = true;
              f.balance[j][*bucket[j]] += line_cents;
            }
            continue;
          }
          if (placed) {
            f.result = true;
            if (has_value) {
              // A date that is no text lies in no bounded column, as SQLite
              // compares it.
              const bool text = date.is_text();
              for (std::size_t k = 0; k < data_columns.size(); ++k) {
                const ColumnCondition& c = *data_columns[k];
                if ((c.first_day.empty() && c.last_day.empty()) || (text && c.holds(date.text))) {
                  add_cents(f.cells[k], line_cents);
                }
              }
            }
          }
          if (has_value) {
            for (auto bits = carried_bits; bits != 0; bits &= bits - 1) {
              const auto k = static_cast<std::size_t>(__builtin_ctzll(bits));
              add_cents(f.carried[k], line_cents);
              f.carried_found[k] = true;
            }
          }
        } while (q->executeStep());
      }
    }
  }
  const std::string in_range_or_early = "((t.date >= ? AND t.date <= ?)" + early_lines + ")";
  const auto bind_all = [&](storage::CachedQuery& q, bool dated, const std::string& list) {
    int at = 0;
    if (row.bound) q->bind(++at, *row.bound);
    for (const auto& v : where_values) q->bind(++at, v);
    if (dated) {
      q->bind(++at, range.from);
      q->bind(++at, range.to);
    }
    if (!list.empty()) q->bind(++at, list);
  };
  // The result lines dated outside their own year (or, by the earlier rule,
  // every result line), each column's condition tested in SQL.
  if (by_own_year_only || !outside_list.empty()) {
    const std::string select = row.code + ", " + row.label + ", NULL" + CentSums::mask_sql(own_year_conditions) +
                               ", " + fmt::format(fmt::runtime(cents), measure);
    const std::string outside = by_own_year_only ? "" : " AND t.id IN (SELECT value FROM json_each(?))";
    storage::CachedQuery q(lease, "SELECT " + select + from + " WHERE " + base_where + " AND " + result_line +
                                      " AND " + in_range_or_early + outside);
    bind_all(q, true, by_own_year_only ? std::string() : outside_list);
    CentSums sums(data.size());
    sums.add_all(*q);
    sums.each([&](const CentSums::Key& key, const CentSums::Sums& group) {
      Found& f = found_of(key.code, key.label);
      f.result = true;
      for (std::size_t k = 0; k < data.size(); ++k) add_cents(f.cells[k], group.cents[k]);
    });
  }

  // The rows in the order the readings of each balance year in turn would
  // give them, sorted by the report's key and then the bucket (a result
  // line's none first): the order the rows take among equal keys.
  {
    struct Placed {
      const RowKey* key;
      std::optional<std::size_t> bucket;
      Found* f;
    };
    const auto before = [&](const Placed& a, const Placed& b) {
      const std::string& x = by_code ? a.key->code : a.key->label;
      const std::string& y = by_code ? b.key->code : b.key->label;
      if (x != y) return desc_order ? y < x : x < y;
      if (a.bucket != b.bucket) return a.bucket < b.bucket;
      if (a.key->code != b.key->code) return a.key->code < b.key->code;
      return a.key->label < b.key->label;
    };
    for (std::size_t j = 0; j < std::max<std::size_t>(year_count, 1); ++j) {
      std::vector<Placed> placed;
      for (auto& [key, f] : found) {
        if (j == 0 && f.result) placed.push_back({&key, std::nullopt, &f});
        if (j < year_count) {
          for (std::size_t b = 0; b < f.found[j].size(); ++b) {
            if (f.found[j][b]) placed.push_back({&key, b, &f});
          }
        }
      }
      std::sort(placed.begin(), placed.end(), before);
      for (const auto& p : placed) {
        const std::size_t r = row_of(p.key->code, p.key->label);
        if (!p.bucket) {
          for (std::size_t k = 0; k < data.size(); ++k) {
            read_rows[r].cells[data[k]] += Decimal::from_scaled(p.f->cells[k], 2);
          }
        } else {
          auto& balance = balance_sums[{r, year_of_index[j]}];
          balance.resize(buckets_of_index[j], 0);
          balance[*p.bucket] += p.f->balance[j][*p.bucket];
        }
      }
    }
  }
  // The carried results, year by year, after the rows read above.
  for (std::size_t k = 0; k < carried.size(); ++k) {
    [[maybe_unused]] const auto& [year, y, years, since] = carried[k];
    const auto add_total = [&](std::size_t r, std::int64_t cents) {
      const auto total = Decimal::from_scaled(cents, 2);
      for (const std::size_t i : y->columns) read_rows[r].cells[i] += total;
    };
    if (!carried_apart) {
      // One sum of every line onto the capital account's row, else one per
      // row in the order of its code and label.
      if (capital_row) {
        std::int64_t total = 0;
        bool any = false;
        for (const auto& [key, f] : found) {
          if (!f.carried_found[k]) continue;
          add_cents(total, f.carried[k]);
          any = true;
        }
        if (any) add_total(row_of(capital_row->first, capital_row->second), total);
      } else {
        std::vector<std::pair<const RowKey*, const Found*>> rows;
        for (const auto& [key, f] : found) {
          if (f.carried_found[k]) rows.emplace_back(&key, &f);
        }
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
          return a.first->code != b.first->code ? a.first->code < b.first->code : a.first->label < b.first->label;
        });
        for (const auto& [key, f] : rows) add_total(row_of(key->code, key->label), f->carried[k]);
      }
      continue;
    }
    const std::string select = capital_row ? std::string("'', ''") : row.code + ", " + row.label;
    const std::string sql = "SELECT " + select + ", NULL, 1, " + fmt::format(fmt::runtime(cents), measure) + from +
                            " WHERE tl.company_id = ? AND t.is_posted = 1" + line_where + " AND " +
                            books::not_a_closing_booking_sql("t", "?") + " AND la.account_type = 'ProfitLoss' AND " +
                            years;
    std::vector<std::string> values;
    if (row.bound) values.push_back(*row.bound);
    values.push_back(company);
    values.insert(values.end(), line_values.begin(), line_values.end());
    values.push_back(company);
    storage::CachedQuery q(lease, sql);
    for (std::size_t i = 0; i < values.size(); ++i) q->bind(static_cast<int>(i + 1), values[i]);
    CentSums sums(1);
    sums.add_all(*q);
    // One sum of every line onto the capital account's row, else one per row.
    sums.each([&](const CentSums::Key& key, const CentSums::Sums& group) {
      if (!group.counted[0]) return;
      add_total(capital_row ? row_of(capital_row->first, capital_row->second) : row_of(key.code, key.label),
                group.cents[0]);
    });
  }
  for (const auto& [key, sums] : balance_sums) {
    const auto& [r, year] = key;
    const auto& y = balance_years.at(year);
    for (const std::size_t i : y.columns) {
      const auto k = static_cast<std::size_t>(std::lower_bound(y.days.begin(), y.days.end(), column_day[i]) - y.days.begin());
      std::int64_t total = 0;
      for (std::size_t b = 0; b <= k && b < sums.size(); ++b) total += sums[b];
      read_rows[r].cells[i] += Decimal::from_scaled(total, 2);
    }
  }

  ReportResult result;
  for (const auto& c : columns) result.columns.push_back(c.label);
  result.totals.assign(columns.size(), Decimal());
  for (auto& r : read_rows) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (std::holds_alternative<ColumnCondition>(columns[i].source)) result.totals[i] += r.cells[i];
    }
    derive(r.cells, columns);
    result.rows.push_back(std::move(r));
  }
  derive(result.totals, columns);
  // Rows the later readings added (a carried result, a balance of another
  // year) take their place in the order the queries sort by.
  std::stable_sort(result.rows.begin(), result.rows.end(), [&](const ReportRow& a, const ReportRow& b) {
    const bool by_code = config.sort.by == SortKey::Code;
    const std::string& x = by_code ? a.code : a.label;
    const std::string& y = by_code ? b.code : b.label;
    return desc && config.sort.by != SortKey::Total ? y < x : x < y;
  });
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
