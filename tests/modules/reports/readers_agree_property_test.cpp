// Random books on every shape of fiscal year (calendar, July–June,
// February–January, and the fifteen months after a change of start month),
// with typed openings that restate items (as they stand, under no invoice,
// under another, in part) and closes, read through the real routes and held
// to each other:
//  - for random spans of days, the report builder's profit-and-loss rows by
//    account in its total, month, quarter and year columns are the profit
//    and loss over the same days (each column's days within the span); its
//    balance rows in the total column are the trial balance at the span's
//    end; a quarter's month columns add up to the quarter;
//  - the debtors of the books' last year are the bank's open items per
//    relation, beside the lines that name no invoice (which the debtors
//    count and the bank's items, kept by invoice, leave out), and they and
//    the creditors are the forecast's open inflow and outflow.
// The control: the builder's earlier rule (a result counted only in a
// column whose last day lies in its own fiscal year) must disagree with
// the profit and loss on these books.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "http/records/body.hpp"
#include "modules/reports/custom_engine.hpp"
#include "modules/reports/custom_records.hpp"
#include "modules/reports/read_scope.hpp"
#include "year_shapes.hpp"

namespace morvinta::reports_test {
namespace {

using core::Date;
using core::Decimal;
using Balances = std::map<std::string, Decimal>;

void drop_zeros(Balances& m) {
  for (auto it = m.begin(); it != m.end();) it = it->second.is_zero() ? m.erase(it) : std::next(it);
}

bool result_account(const std::string& id) { return id.starts_with("4") || id.starts_with("8"); }

struct SentLine {
  int year;
  int period;
  Line line;
};

class RandomShapedBooks : public ShapedBooks {
 public:
  RandomShapedBooks(YearShape shape, unsigned seed) : ShapedBooks(shape), random_(seed) {
    for (const char* relation : {"K1", "K2", "K3"}) {
      api.exec(std::string("INSERT INTO relations (company_id, id, name) VALUES ('acme', '") + relation +
               "', 'Relatie')");
    }
  }

  void build() {
    const auto all = years();
    for (std::size_t i = 0; i < all.size(); ++i) {
      const int year = all[i];
      if (i > 0 && chance(60)) typed_opening(year);
      if (i > 0 && (i == 1 || closed_.contains(all[i - 2])) && chance(50)) close(all[i - 1]);
      const auto [first, last] = year_days(year);
      for (Date month = first.first_of_month(); !(last < month); month = month.add_months(1)) {
        for (int n = pick(3, 5); n > 0; --n) {
          const Date day = month.add_days(pick(0, static_cast<int>(core::days_in_month(month.year(), month.month())) - 1));
          if (day < first || last < day) continue;
          booking(day);
        }
      }
    }
  }

  // The latest year up to `year` with a typed opening, else the first.
  int start_year(int year) const {
    int start = years().front();
    for (const int y : typed_openings_) {
      if (y <= year) start = std::max(start, y);
    }
    return start;
  }

  // Per relation, what its lines on 13000 without an invoice come to, from
  // the start year of `year` to that year.
  Balances uninvoiced(int year) const {
    Balances out;
    for (const auto& s : sent_) {
      if (s.line.account != "13000" || s.line.relation.empty() || !s.line.invoice.empty()) continue;
      if (s.year < start_year(year) || s.year > year) continue;
      out[s.line.relation] += s.line.side == D ? Decimal::parse(s.line.amount) : -Decimal::parse(s.line.amount);
    }
    return out;
  }

  const std::string& events() const { return events_; }

  bool chance(int percent) { return std::uniform_int_distribution<int>(1, 100)(random_) <= percent; }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  std::string amount() { return fmt::format("{}.{:02}", pick(10, 900), pick(0, 99)); }
  std::string relation() { return "K" + std::to_string(pick(1, 3)); }

  void send(Date day, const std::vector<Line>& lines) {
    const auto p = period_of(day);
    book_on(day, lines);
    for (const auto& l : lines) sent_.push_back({p->fiscal_year, p->number, l});
  }

  // The open items of an account as the lines sent stand, from the start
  // year of `year` up to it.
  std::map<std::tuple<std::string, std::string>, Decimal> open_of(const std::string& account, int year) const {
    std::map<std::tuple<std::string, std::string>, Decimal> open;
    for (const auto& s : sent_) {
      if (s.line.account != account || s.line.relation.empty() || s.year < start_year(year) || s.year > year) continue;
      open[{s.line.relation, s.line.invoice}] +=
          s.line.side == D ? Decimal::parse(s.line.amount) : -Decimal::parse(s.line.amount);
    }
    return open;
  }

  std::optional<std::tuple<std::string, std::string, Decimal>> open_invoice(const std::string& account, int year) {
    std::vector<std::tuple<std::string, std::string, Decimal>> items;
    for (const auto& [key, balance] : open_of(account, year)) {
      if (!balance.is_zero() && !std::get<1>(key).empty()) items.emplace_back(std::get<0>(key), std::get<1>(key), balance);
    }
    if (items.empty()) return std::nullopt;
    return items[static_cast<std::size_t>(pick(0, static_cast<int>(items.size()) - 1))];
  }

  void booking(Date day) {
    const int year = period_of(day)->fiscal_year;
    const std::string a = amount();
    switch (pick(0, 6)) {
      case 0:
      case 1:
        send(day, {{"13000", a, D, relation(), fmt::format("F{}", ++invoices_)}, {"80000", a, C}});
        break;
      case 2:
        if (const auto item = open_invoice("13000", year)) {
          // Paid in full or in part.
          const Decimal paid = chance(70) ? std::get<2>(*item).abs() : Decimal::parse("10.00");
          send(day, {{"11000", paid.to_string(), D}, {"13000", paid.to_string(), C, std::get<0>(*item), std::get<1>(*item)}});
        }
        break;
      case 3:
        send(day, {{"40000", a, D}, {"16000", a, C, relation(), fmt::format("I{}", ++invoices_)}});
        break;
      case 4:
        if (const auto item = open_invoice("16000", year)) {
          const std::string paid = std::get<2>(*item).abs().to_string();
          send(day, {{"16000", paid, D, std::get<0>(*item), std::get<1>(*item)}, {"11000", paid, C}});
        }
        break;
      case 5: {
        const auto side = chance(50) ? D : C;
        send(day, {{"13000", a, side}, {"11000", a, side == D ? C : D}});
        break;
      }
      default:
        send(day, {{"40000", a, D}, {"11000", a, C}});
    }
  }

  // An opening typed for `year`: each open item of the receivables as it
  // stands, under no invoice, under another, or in part with the rest on no
  // relation; the payables as they stand; equity for the difference.
  void typed_opening(int year) {
    std::vector<Line> lines;
    Decimal total;
    const auto add = [&](const std::string& account, const Decimal& balance, const std::string& relation,
                         const std::string& invoice) {
      if (balance.is_zero()) return;
      lines.push_back({account, balance.abs().to_string(), balance.is_positive() ? D : C, relation, invoice});
      total += balance;
    };
    for (const char* account : {"13000", "16000"}) {
      for (const auto& [key, balance] : open_of(account, year - 1)) {
        const auto& [relation, invoice] = key;
        switch (std::string(account) == "16000" ? 0 : pick(0, 3)) {
          case 0: add(account, balance, relation, invoice); break;
          case 1: add(account, balance, relation, ""); break;
          case 2: add(account, balance, relation, "OB-" + invoice); break;
          default: {
            const Decimal part = (balance / Decimal(2)).round_dp(2, core::RoundingMode::HalfAwayFromZero);
            add(account, part, relation, invoice);
            add(account, balance - part, "", "");
          }
        }
      }
    }
    if (lines.empty()) return;
    add("99997", -total, "", "");
    opening(year, lines);
    for (const auto& l : lines) sent_.push_back({year, 0, l});
    typed_openings_.insert(year);
    events_ += fmt::format("opening {}; ", year);
  }

  void close(int year) {
    const auto r = api.client().request("POST", fmt::format("/api/v1/yearend/{}/close?company_id=acme", year), "",
                                        as(admin));
    ASSERT_EQ(r.status, 200) << "close " << year << ": " << r.body;
    closed_.insert(year);
    events_ += fmt::format("close {}; ", year);
  }

  std::mt19937 random_;
  std::vector<SentLine> sent_;
  std::set<int> typed_openings_;
  std::set<int> closed_;
  int invoices_ = 0;
  std::string events_;
};

// A column of the builder: its days within the span.
struct ColumnDays {
  Date first, last;
};

std::vector<ColumnDays> columns_of(const std::string& granularity, Date from, Date to) {
  std::vector<ColumnDays> out;
  const auto clip = [&](Date first, Date last) { out.push_back({std::max(first, from), std::min(last, to)}); };
  if (granularity == "month") {
    for (Date m = from.first_of_month(); !(to < m); m = m.add_months(1)) clip(m, m.add_months(1).add_days(-1));
  } else if (granularity == "quarter") {
    Date q = *Date::from_ymd(from.year(), (from.month() - 1) / 3 * 3 + 1, 1);
    for (; !(to < q); q = q.add_months(3)) clip(q, q.add_months(3).add_days(-1));
  } else {
    for (int y = from.year(); y <= to.year(); ++y) clip(*Date::from_ymd(y, 1, 1), *Date::from_ymd(y, 12, 31));
  }
  return out;
}

Json definition(const Json& columns, Date from, Date to) {
  return Json{{"rows", {{"type", "account"}}},
              {"columns", columns},
              {"measure", "debit_minus_credit"},
              {"filter", {{"date_range", {{"from", from.to_string()}, {"to", to.to_string()}}}}}};
}

// Per column, the rows' cells by account.
std::vector<Balances> cells_by_column(const Json& result) {
  std::vector<Balances> out(result["columns"].size());
  for (const auto& row : result["rows"]) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i][row["code"]] = text_decimal(row["cells"][i]);
  }
  return out;
}

Balances results_of(Balances cells) {
  Balances out;
  for (const auto& [account, cell] : cells) {
    if (result_account(account)) out[account] = cell;
  }
  drop_zeros(out);
  return out;
}

Balances others_of(Balances cells) {
  Balances out;
  for (const auto& [account, cell] : cells) {
    if (!result_account(account)) out[account] = cell;
  }
  drop_zeros(out);
  return out;
}

struct Readers {
  RandomShapedBooks& w;

  Json preview(const Json& config) {
    const auto r = w.api.client().post_json("/api/v1/custom-reports/preview?company_id=acme", {{"config", config}},
                                            w.as(w.clerk));
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body, nullptr, false);
  }
  // The builder as it placed results before: run in-process.
  Json earlier_rule(const Json& config) {
    const auto read = http::records::read_json_document<reports::ReportConfig>(config.dump());
    return Json::parse(reports::in_one_read(w.api.pool(), [&](storage::Lease& lease) {
                         return reports::to_json(reports::run_custom_report(lease, "acme", read, Date::parse("2026-06-30"),
                                                                            {.results_by_own_year_only = true}));
                       }).dump());
  }
  Balances profit_loss(Date from, Date to) {
    const Json pl = w.report(fmt::format("/profit-loss?company_id=acme&from={}&to={}", from.to_string(), to.to_string()));
    Balances out;
    for (const auto& line : pl["revenue"]) out[line["account_id"]] -= text_decimal(line["amount"]);
    for (const auto& line : pl["expenses"]) out[line["account_id"]] += text_decimal(line["amount"]);
    drop_zeros(out);
    return out;
  }
  Balances trial_balance(int year, Date day) {
    const Json tb = w.report(fmt::format("/trial-balance?company_id=acme&fiscal_year={}&date={}", year, day.to_string()));
    Balances out;
    for (const auto& line : tb["lines"]) {
      if (line["account_type"] == "Balance") out[line["account_id"]] = text_decimal(line["balance"]);
    }
    drop_zeros(out);
    return out;
  }
};

std::string day_text(Date d) { return d.to_string(); }

TEST(ReadersAgreeProperty, TheBuilderTheProfitAndLossTheItemsAndTheForecastAgreeOnEveryShapeOfYear) {
  int earlier_rule_disagrees = 0;
  for (const auto shape :
       {YearShape::Calendar, YearShape::JulyJune, YearShape::FebruaryJanuary, YearShape::Transitional}) {
    for (const unsigned seed : {86u, 8601u}) {
      SCOPED_TRACE(fmt::format("{} seed {}", shape_name(shape), seed));
      RandomShapedBooks w(shape, seed);
      w.build();
      SCOPED_TRACE(w.events());
      Readers read{w};

      // Spans of days: one across each turn of a year, and random ones.
      std::vector<std::pair<Date, Date>> spans;
      const auto all = w.years();
      for (std::size_t i = 1; i < all.size(); ++i) {
        const Date turn = w.year_days(all[i]).first;
        spans.emplace_back(turn.add_days(-w.pick(20, 120)), turn.add_days(w.pick(20, 120)));
      }
      for (int n = 0; n < 3; ++n) {
        const auto days = core::days_between(w.first_day(), w.last_day());
        const Date from = w.first_day().add_days(w.pick(0, static_cast<int>(days)));
        spans.emplace_back(from, std::min(w.last_day(), from.add_days(w.pick(0, 450))));
      }
      for (const auto& [from, to] : spans) {
        SCOPED_TRACE(day_text(from) + ".." + day_text(to));
        // The total column: results over the days, balances at the end.
        const Json total = read.preview(definition({{"type", "total"}}, from, to));
        const auto total_cells = cells_by_column(total);
        ASSERT_EQ(total_cells.size(), 1u);
        EXPECT_EQ(results_of(total_cells[0]), read.profit_loss(from, to)) << "total";
        EXPECT_EQ(others_of(total_cells[0]), read.trial_balance(w.period_of(to)->fiscal_year, to)) << "total";
        if (results_of(cells_by_column(read.earlier_rule(definition({{"type", "total"}}, from, to)))[0]) !=
            read.profit_loss(from, to)) {
          ++earlier_rule_disagrees;
        }

        std::map<std::string, std::vector<Balances>> by_granularity;
        for (const std::string granularity : {"month", "quarter", "year"}) {
          SCOPED_TRACE(granularity);
          const Json columns{{"type", "period"}, {"granularity", granularity}};
          const auto cells = cells_by_column(read.preview(definition(columns, from, to)));
          const auto days = columns_of(granularity, from, to);
          ASSERT_EQ(cells.size(), days.size());
          const auto earlier = cells_by_column(read.earlier_rule(definition(columns, from, to)));
          for (std::size_t i = 0; i < days.size(); ++i) {
            const Balances expected = read.profit_loss(days[i].first, days[i].last);
            EXPECT_EQ(results_of(cells[i]), expected) << day_text(days[i].first) << ".." << day_text(days[i].last);
            if (results_of(earlier[i]) != expected) ++earlier_rule_disagrees;
          }
          for (auto& c : cells) by_granularity[granularity].push_back(results_of(c));
        }
        // A quarter's months add up to the quarter.
        const auto months = columns_of("month", from, to);
        const auto quarters = columns_of("quarter", from, to);
        for (std::size_t q = 0; q < quarters.size(); ++q) {
          Balances sum;
          for (std::size_t m = 0; m < months.size(); ++m) {
            if (months[m].first < quarters[q].first || quarters[q].last < months[m].first) continue;
            for (const auto& [account, cell] : by_granularity["month"][m]) sum[account] += cell;
          }
          drop_zeros(sum);
          EXPECT_EQ(sum, by_granularity["quarter"][q]) << "quarter from " << day_text(quarters[q].first);
        }
      }

      // Debtors, the bank's items and the forecast, as the books' last year
      // holds them (the forecast's year: the books' last, or today's when
      // that is later).
      const Date today = core::local_date(core::now());
      int year = all.back();
      if (const auto p = w.period_of(today)) {
        year = std::max(year, p->fiscal_year);
      } else if (w.last_day() < today) {
        year = std::max(year, static_cast<int>(today.month() >= w.start_month() ? today.year() : today.year() - 1));
      }
      const Json debtors = w.report(fmt::format("/debtors?company_id=acme&fiscal_year={}", year));
      const Json creditors = w.report(fmt::format("/creditors?company_id=acme&fiscal_year={}", year));
      Balances owed;
      for (const auto& item : debtors["items"]) owed[item["relation_id"]] = text_decimal(item["balance"]);
      const auto bank = w.api.client().get("/api/v1/bank/open-items?company_id=acme&min_open=-1&kind=debtor",
                                           w.as(w.clerk));
      ASSERT_EQ(bank.status, 200) << bank.body;
      Balances items = w.uninvoiced(all.back());
      const Json bank_items = Json::parse(bank.body)["items"];
      for (const auto& item : bank_items) {
        if (!item["relation_id"].is_null()) items[item["relation_id"]] += text_decimal(item["open_amount"]);
      }
      drop_zeros(items);
      drop_zeros(owed);
      EXPECT_EQ(items, owed);

      const Json forecast = w.report("/liquidity-forecast?company_id=acme&weeks=52");
      Decimal inflow, outflow;
      for (const auto& week : forecast["items"]) {
        inflow += text_decimal(week["inflow"]);
        outflow += text_decimal(week["outflow"]);
      }
      EXPECT_EQ(inflow, text_decimal(debtors["total_open"]));
      EXPECT_EQ(outflow, text_decimal(creditors["total_open"]));
    }
  }
  EXPECT_GT(earlier_rule_disagrees, 0);
}

}  // namespace
}  // namespace morvinta::reports_test
