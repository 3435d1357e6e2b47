// The report builder's cells on random books of every shape of fiscal year
// (calendar, July–June, February–January, the fifteen months after a change
// of start month), with typed openings, held bookings and bookings dated
// outside their own fiscal year (as an earlier build could store them),
// held line by line to the rule the builder keeps, over random spans and
// column kinds:
//  - a result line counts in the columns that hold its date, as the profit
//    and loss of those days counts it, one dated before its own year too;
//    one dated after its year counts only in a column whose last day (the
//    span's end at the latest) lies in its own year, whose result holds it;
//  - a balance line counts towards the balance at each column's last day,
//    as the trial balance of that day's year holds it (its opening, or the
//    years before it and their results carried on the capital account).
// The control: with the lines dated after their year placed by their date
// the reference disagrees with the builder on these books.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <regex>
#include <set>

#include "modules/reports/custom_engine.hpp"
#include "modules/reports/read_scope.hpp"
#include "modules/reports/report_range.hpp"
#include "year_shapes.hpp"

namespace morvinta::reports_test {
namespace {

using core::Date;
using core::Decimal;

std::int64_t cents_of(const Decimal& d) { return std::llround(d.to_double() * 100); }

struct BookLine {
  int year = 0;
  int period = 0;
  std::string date;
  std::string account;
  std::string type;  // the account's type
  std::int64_t cents = 0;  // debit positive
};

class PlacedBooks : public ShapedBooks {
 public:
  PlacedBooks(YearShape shape, unsigned seed) : ShapedBooks(shape), random_(seed) {}

  void build() {
    const auto all = years();
    for (std::size_t i = 0; i < all.size(); ++i) {
      const int year = all[i];
      const auto [first, last] = year_days(year);
      if (i > 0 && chance(50)) {
        const std::string a = amount();
        opening(year, {{"11000", a, D}, {capital(), a, C}});
      }
      for (Date month = first.first_of_month(); !(last < month); month = month.add_months(1)) {
        for (int n = pick(2, 4); n > 0; --n) {
          const Date day = month.add_days(pick(0, static_cast<int>(core::days_in_month(month.year(), month.month())) - 1));
          if (day < first || last < day) continue;
          const std::string a = amount();
          const bool held = chance(5);
          const auto p = period_of(day);
          book("acme", p->fiscal_year, static_cast<std::uint8_t>(p->number), day, lines(a), "MEMO", !held);
        }
      }
      // Dated outside the year: before its first day or after its last.
      for (int n = pick(1, 4); n > 0; --n) {
        const bool before = chance(50);
        const Date day = before ? first.add_days(-pick(1, 45)) : last.add_days(pick(1, 45));
        book("acme", year, static_cast<std::uint8_t>(before ? 1 : 12), day, lines(amount()));
      }
    }
  }

  std::string capital() const { return "99997"; }
  bool chance(int percent) { return std::uniform_int_distribution<int>(1, 100)(random_) <= percent; }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  std::string amount() { return fmt::format("{}.{:02}", pick(1, 900), pick(0, 99)); }
  // A result line against a balance line, or two balance lines.
  std::vector<Line> lines(const std::string& a) {
    static const char* results[] = {"40000", "80000"};
    static const char* balances[] = {"11000", "13000"};
    const std::string first = chance(70) ? results[pick(0, 1)] : balances[pick(0, 1)];
    const bool debit = chance(50);
    return {{first, a, debit ? D : C}, {balances[pick(0, 1)], a, debit ? C : D}};
  }
  std::mt19937 random_;
};

// The rule, line by line, over the books as stored.
class Reference {
 public:
  Reference(PlacedBooks& w, storage::Lease& lease) : w_(w), lease_(lease) {
    SQLite::Statement q(lease.db(),
                        "SELECT t.fiscal_year, t.period_number, t.date, tl.account_id, COALESCE(la.account_type, ''), "
                        "tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transactions t JOIN "
                        "transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id LEFT JOIN "
                        "ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id WHERE "
                        "t.company_id = 'acme' AND t.is_posted = 1");
    while (q.executeStep()) {
      BookLine l;
      l.year = q.getColumn(0).getInt();
      l.period = q.getColumn(1).getInt();
      l.date = q.getColumn(2).getString();
      l.account = q.getColumn(3).getString();
      l.type = q.getColumn(4).getString();
      const std::int64_t c = cents_of(Decimal::parse(q.getColumn(6).getString()));
      l.cents = q.getColumn(5).getString() == "Debit" ? c : -c;
      lines_.push_back(l);
      if (l.period == 0) openings_.insert(l.year);
    }
  }

  // Cents per account and data column (by its place among the data columns).
  std::map<std::string, std::vector<std::int64_t>> cells(const reports::ReportConfig& config, bool by_date_only) {
    const auto range = reports::resolve_report_date_range(config, Date::parse("2026-06-30"));
    const auto columns = reports::build_report_columns(config.columns, range, Date::parse("2026-06-30"));
    struct Column {
      std::string first, last;  // empty: every day
      std::optional<std::string> day;
      int year = 0;
    };
    std::vector<Column> data;
    static const std::regex between("t\\.date >= '([^']*)' AND t\\.date <= '([^']*)'");
    for (const auto& c : columns) {
      const auto* cond = std::get_if<reports::ColumnCondition>(&c.source);
      if (!cond) continue;
      Column col;
      std::smatch m;
      if (std::regex_match(cond->sql, m, between)) {
        col.first = m[1];
        col.last = m[2];
      }
      const std::string wanted = col.last.empty() || range.to < col.last ? range.to : col.last;
      if (wanted >= range.from) {
        col.day = wanted;
        col.year = reports::fiscal_year_of(lease_, "acme", Date::parse(wanted));
      }
      data.push_back(col);
    }
    const auto holds = [](const Column& c, const std::string& d) {
      return c.first.empty() || (d >= c.first && d <= c.last);
    };
    const auto dated_after = [&](const BookLine& l) { return l.date > w_.year_days(l.year).second.to_string(); };
    const auto opening_of = [&](int year) -> std::optional<int> {
      std::optional<int> out;
      for (const int y : openings_) {
        if (y <= year) out = y;
      }
      return out;
    };
    std::map<std::string, std::vector<std::int64_t>> out;
    const auto add = [&](const std::string& account, std::size_t k, std::int64_t cents) {
      auto& row = out[account];
      row.resize(data.size(), 0);
      row[k] += cents;
    };
    for (const auto& l : lines_) {
      if (l.type != "Balance") {
        if (!(l.date >= range.from && l.date <= range.to)) continue;
        const bool by_date = by_date_only || !dated_after(l);
        for (std::size_t k = 0; k < data.size(); ++k) {
          const Column& c = data[k];
          const bool counts = holds(c, l.date) && (by_date || !c.day || l.year == c.year);
          if (counts) add(l.account, k, l.cents);
        }
        continue;
      }
      for (std::size_t k = 0; k < data.size(); ++k) {
        const Column& c = data[k];
        if (!c.day) continue;
        const auto opening = opening_of(c.year);
        const bool of_year = opening == c.year ? l.year == c.year : l.year <= c.year && (!opening || l.year >= *opening);
        if (of_year && (l.year < c.year || l.period == 0 || l.date <= *c.day)) add(l.account, k, l.cents);
      }
    }
    // A year without an opening of its own carries the results of the years
    // before it (from the latest opening) on the capital account.
    for (std::size_t k = 0; k < data.size(); ++k) {
      const Column& c = data[k];
      if (!c.day) continue;
      const auto opening = opening_of(c.year);
      if (opening == c.year) continue;
      for (const auto& l : lines_) {
        if (l.type == "ProfitLoss" && l.year < c.year && (!opening || l.year >= *opening)) add(w_.capital(), k, l.cents);
      }
    }
    return out;
  }

 private:
  PlacedBooks& w_;
  storage::Lease& lease_;
  std::vector<BookLine> lines_;
  std::set<int> openings_;
};

// The builder's data cells per row code, in cents.
std::map<std::string, std::vector<std::int64_t>> builder_cells(const reports::ReportResult& result,
                                                               const reports::ReportConfig& config) {
  const auto columns = reports::build_report_columns(
      config.columns, reports::resolve_report_date_range(config, Date::parse("2026-06-30")), Date::parse("2026-06-30"));
  std::map<std::string, std::vector<std::int64_t>> out;
  for (const auto& row : result.rows) {
    auto& cells = out[row.code];
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (std::holds_alternative<reports::ColumnCondition>(columns[i].source)) cells.push_back(cents_of(row.cells[i]));
    }
  }
  return out;
}

bool same(std::map<std::string, std::vector<std::int64_t>> a, std::map<std::string, std::vector<std::int64_t>> b,
          std::string& why) {
  const auto zeros = [](std::map<std::string, std::vector<std::int64_t>>& m) {
    for (auto it = m.begin(); it != m.end();) {
      it = std::all_of(it->second.begin(), it->second.end(), [](std::int64_t c) { return c == 0; }) ? m.erase(it)
                                                                                                    : std::next(it);
    }
  };
  zeros(a);
  zeros(b);
  if (a == b) return true;
  for (const auto& [code, cells] : a) {
    const auto other = b.find(code);
    if (other == b.end()) {
      why += " row " + code + " missing from the reference;";
      continue;
    }
    for (std::size_t k = 0; k < cells.size() && k < other->second.size(); ++k) {
      if (cells[k] != other->second[k]) {
        why += fmt::format(" {} column {}: {} against {};", code, k, cells[k], other->second[k]);
      }
    }
  }
  for (const auto& [code, cells] : b) {
    if (!a.contains(code)) why += " row " + code + " missing from the builder;";
  }
  return false;
}

class BuilderPlacement : public ::testing::TestWithParam<std::tuple<YearShape, unsigned>> {};

TEST_P(BuilderPlacement, EveryCellIsTheSumOfTheLinesTheRulePlacesInIt) {
  const auto [shape, seed] = GetParam();
  PlacedBooks w(shape, seed);
  w.build();
  int control_disagrees = 0;
  for (int round = 0; round < 10; ++round) {
    reports::ReportConfig config;
    config.rows.value = reports::AccountRows{};
    switch (w.pick(0, 3)) {
      case 0: config.columns.value = reports::PeriodColumns{reports::Granularity::Month}; break;
      case 1: config.columns.value = reports::PeriodColumns{reports::Granularity::Quarter}; break;
      case 2: config.columns.value = reports::PeriodColumns{reports::Granularity::Year}; break;
      default: config.columns.value = reports::TotalColumns{}; break;
    }
    const int days = static_cast<int>(w.last_day().days_since_epoch() - w.first_day().days_since_epoch());
    Date from = w.first_day().add_days(w.pick(0, days));
    Date to = std::min(w.last_day(), from.add_days(w.pick(0, 500)));
    // The first rounds span each turn of a year, where the lines dated
    // outside their year stand.
    if (static_cast<std::size_t>(round) + 1 < w.years().size()) {
      const Date turn = w.year_days(w.years()[static_cast<std::size_t>(round) + 1]).first;
      from = std::max(w.first_day(), turn.add_days(-w.pick(30, 80)));
      to = std::min(w.last_day(), turn.add_days(w.pick(30, 80)));
    }
    config.filter.date_range = reports::DateRange{from.to_string(), to.to_string()};
    const std::string asked = fmt::format("{} {}..{} ({} seed {})", round, from.to_string(), to.to_string(),
                                          shape_name(shape), seed);
    reports::in_one_read(w.api.pool(), [&](storage::Lease& lease) {
      Reference reference(w, lease);
      const auto result = reports::run_custom_report(lease, "acme", config, Date::parse("2026-06-30"));
      const auto got = builder_cells(result, config);
      std::string why;
      EXPECT_TRUE(same(got, reference.cells(config, false), why)) << asked << ":" << why;
      std::string control;
      if (!same(got, reference.cells(config, true), control)) ++control_disagrees;
      return 0;
    });
  }
  EXPECT_GT(control_disagrees, 0) << "no span met a line dated outside its year";
}

INSTANTIATE_TEST_SUITE_P(Seeds, BuilderPlacement,
                         ::testing::Combine(::testing::Values(YearShape::Calendar, YearShape::JulyJune,
                                                              YearShape::FebruaryJanuary, YearShape::Transitional),
                                            ::testing::Values(11u, 29u)));

}  // namespace
}  // namespace morvinta::reports_test
