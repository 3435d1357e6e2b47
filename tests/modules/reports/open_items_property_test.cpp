// Random books over three years, read through the real routes at every
// month's end and held against what was booked: invoices and part payments
// across the turn of a year, typed openings that restate items (under no
// invoice, under another, in part), closes, reopens and re-closes, closes
// run again after a late booking (they correct their own opening), lines
// dated after their fiscal year.
//  - debtors and creditors give each relation its items' balance as the
//    bookings sent give it, from the latest year with a typed opening on;
//    the items of an account add up to its trial-balance balance less the
//    lines counted that name no relation; the ageing totals the same at
//    each year's end, and so do the bank's open items of the last year;
//  - the report builder's rows by account, from the year's first day to
//    the day, are the trial balance of that day and sum to zero;
//  - a side's total per account over a month is the sum of the month's own
//    lines sent, openings and closings left out;
//  - the scenario comparison gives the last year's trial balance.
// Two wrong readings serve as controls and must disagree with the books:
// items counted from the first year whatever the openings, and movements
// that count the openings.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <random>
#include <set>

#include "reports_world.hpp"

namespace morvinta::reports_test {
namespace {

using core::Date;
using core::Decimal;

constexpr int kFirstYear = 2025;
constexpr int kLastYear = 2027;

struct Sent {
  int year;
  int period;
  std::string date;
  Line line;
};

class RandomBooks : public ReportsWorld {
 public:
  explicit RandomBooks(unsigned seed) : random_(seed) {
    for (int y = kFirstYear; y <= kLastYear; ++y) {
      const auto r = api.client().request("POST", "/api/v1/periods?company_id=acme&year=" + std::to_string(y), "",
                                          as(clerk));
      EXPECT_EQ(r.status, 200) << r.body;
    }
    for (const char* relation : {"K1", "K2", "K3"}) {
      api.exec(std::string("INSERT INTO relations (company_id, id, name) VALUES ('acme', '") + relation +
               "', 'Relatie')");
    }
  }

  void build() {
    for (int year = kFirstYear; year <= kLastYear; ++year) {
      // An opening typed before or after the year before is closed; the
      // close then finds it and sets it right to the closing balances.
      const bool typed_first = chance(50);
      if (year > kFirstYear && typed_first && chance(70)) typed_opening(year);
      if (year > kFirstYear && (year == kFirstYear + 1 || closed_.contains(year - 2))) send_year_end("close", year - 1);
      if (year > kFirstYear && !typed_first && chance(50)) typed_opening(year);
      for (int month = 1; month <= 12; ++month) {
        for (int n = pick(3, 6); n > 0; --n) booking(year, month);
        if (month == 3 && year > kFirstYear && closed_.contains(year - 1) && chance(60)) {
          send_year_end("reopen", year - 1);
          booking(year - 1, 12);
          if (chance(70)) send_year_end("close", year - 1);
        } else if (month == 4 && year > kFirstYear && closed_.contains(year - 1) && chance(40)) {
          // A late booking into the closed year and the close run again:
          // it corrects its own opening, which names no relation.
          booking(year - 1, 12);
          send_year_end("close", year - 1);
        }
      }
    }
  }

  // The latest year up to `year` with a typed opening, else the first.
  int start_year(int year) const {
    for (int y = year; y > kFirstYear; --y) {
      if (typed_openings_.contains(y)) return y;
    }
    return kFirstYear;
  }

  // What a relation's items on the account (13000 or 16000) come to on
  // `day` of `year`, debit minus credit: its lines from the start year on;
  // with `invoiced` only those naming an invoice.
  std::map<std::string, Decimal> expected_items(const std::string& account, int year, const std::string& day,
                                                bool invoiced = false, bool from_first_year = false) const {
    const int start = from_first_year ? kFirstYear : start_year(year);
    std::map<std::string, Decimal> out;
    for (const auto& s : sent_) {
      if (s.line.account != account || s.line.relation.empty() || s.year < start || s.year > year) continue;
      if (invoiced && s.line.invoice.empty()) continue;
      if (s.year == year && s.period != 0 && s.date > day) continue;
      out[s.line.relation] += s.line.side == D ? Decimal::parse(s.line.amount) : -Decimal::parse(s.line.amount);
    }
    for (auto it = out.begin(); it != out.end();) it = it->second.is_zero() ? out.erase(it) : std::next(it);
    return out;
  }

  // Debit totals per account of the lines sent dated in [from, to], no
  // opening among them.
  std::map<std::string, Decimal> debits_dated(const std::string& from, const std::string& to,
                                              bool with_openings = false) const {
    std::map<std::string, Decimal> out;
    for (const auto& s : sent_) {
      if ((s.period == 0 && !with_openings) || s.date < from || s.date > to || s.line.side != D) continue;
      out[s.line.account] += Decimal::parse(s.line.amount);
    }
    return out;
  }

  std::size_t bookings() const { return bookings_; }

 private:
  bool chance(int percent) { return std::uniform_int_distribution<int>(1, 100)(random_) <= percent; }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::string amount() { return fmt::format("{}.{:02}", pick(10, 900), pick(0, 99)); }
  std::string relation() { return "K" + std::to_string(pick(1, 3)); }

  void send(int year, int period, const std::string& date, const std::vector<Line>& lines) {
    book("acme", year, static_cast<std::uint8_t>(period), *Date::try_parse_strict(date), lines);
    for (const auto& l : lines) sent_.push_back({year, period, date, l});
    ++bookings_;
  }

  // An open invoice of the side's account as the books sent stand now.
  std::optional<std::pair<std::string, std::string>> open_invoice(const std::string& account, int year) {
    std::map<std::pair<std::string, std::string>, Decimal> open;
    const int start = start_year(year);
    for (const auto& s : sent_) {
      if (s.line.account != account || s.line.relation.empty() || s.year < start) continue;
      open[{s.line.relation, s.line.invoice}] +=
          s.line.side == D ? Decimal::parse(s.line.amount) : -Decimal::parse(s.line.amount);
    }
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& [key, balance] : open) {
      if (!balance.is_zero() && !key.second.empty()) keys.push_back(key);
    }
    if (keys.empty()) return std::nullopt;
    return keys[static_cast<std::size_t>(pick(0, static_cast<int>(keys.size()) - 1))];
  }

  void booking(int year, int month) {
    const std::string date = fmt::format("{}-{:02}-{:02}", year, month, pick(1, 28));
    // A December booking now and then dated in the January after.
    const std::string dated =
        month == 12 && chance(25) ? fmt::format("{}-01-{:02}", year + 1, pick(2, 9)) : date;
    const std::string a = amount();
    switch (pick(0, 5)) {
      case 0:
      case 1: {
        const std::string invoice = fmt::format("F{}", ++invoices_);
        send(year, month, dated, {{"13000", a, D, relation(), invoice}, {"80000", a, C}});
        break;
      }
      case 2: {
        if (const auto item = open_invoice("13000", year)) {
          send(year, month, dated, {{"11000", a, D}, {"13000", a, C, item->first, item->second}});
        }
        break;
      }
      case 3: {
        const std::string invoice = fmt::format("I{}", ++invoices_);
        send(year, month, dated, {{"40000", a, D}, {"16000", a, C, relation(), invoice}});
        break;
      }
      case 4: {
        if (const auto item = open_invoice("16000", year)) {
          send(year, month, dated, {{"16000", a, D, item->first, item->second}, {"11000", a, C}});
        }
        break;
      }
      default: {
        // A line of the receivables that names no relation.
        const auto side = chance(50) ? D : C;
        send(year, month, dated, {{"13000", a, side}, {"11000", a, side == D ? C : D}});
      }
    }
  }

  // An opening typed for `year` that restates each open invoice of the
  // receivables: as it stands, under no invoice, under another, or in part
  // with the rest on no relation; the payables as they stand.
  void typed_opening(int year) {
    const int start = start_year(year - 1);
    std::map<std::tuple<std::string, std::string, std::string>, Decimal> open;
    for (const auto& s : sent_) {
      if ((s.line.account != "13000" && s.line.account != "16000") || s.line.relation.empty() || s.year < start ||
          s.year >= year) {
        continue;
      }
      open[{s.line.account, s.line.relation, s.line.invoice}] +=
          s.line.side == D ? Decimal::parse(s.line.amount) : -Decimal::parse(s.line.amount);
    }
    std::vector<Line> lines;
    Decimal total;
    const auto add = [&](const std::string& account, const Decimal& balance, const std::string& relation,
                         const std::string& invoice) {
      if (balance.is_zero()) return;
      lines.push_back({account, balance.abs().to_string(), balance.is_positive() ? D : C, relation, invoice});
      total += balance;
    };
    for (const auto& [key, balance] : open) {
      const auto& [account, relation, invoice] = key;
      switch (account == "16000" ? 0 : pick(0, 3)) {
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
    if (lines.empty()) return;
    add("99997", -total, "", "");
    send(year, 0, fmt::format("{}-01-01", year), lines);
    typed_openings_.insert(year);
    events_ += fmt::format("opening {}; ", year);
  }

  void send_year_end(const char* what, int year) {
    const auto r = api.client().request(
        "POST", fmt::format("/api/v1/yearend/{}/{}?company_id=acme", year, what), "", as(admin));
    ASSERT_EQ(r.status, 200) << what << " " << year << ": " << r.body;
    events_ += fmt::format("{} {}; ", what, year);
    if (std::string(what) == "close") {
      closed_.insert(year);
    } else {
      closed_.erase(year);
    }
  }

  std::mt19937 random_;
  std::vector<Sent> sent_;
  std::set<int> typed_openings_;
  std::set<int> closed_;
  int invoices_ = 0;
  std::size_t bookings_ = 0;
  std::string events_;

 public:
  // What happened to the books besides their bookings, in order.
  const std::string& events() const { return events_; }
};

std::map<std::string, Decimal> by_relation(const Json& report, const char* field) {
  std::map<std::string, Decimal> out;
  for (const auto& item : report["items"]) out[item["relation_id"]] = Decimal::parse(item[field].get<std::string>());
  return out;
}

Decimal text_decimal(const Json& v) { return Decimal::parse(v.get<std::string>()); }

std::string month_end(int year, int month) {
  return fmt::format("{}-{:02}-{:02}", year, month, core::days_in_month(year, static_cast<unsigned>(month)));
}

TEST(OpenItemsProperty, EveryReaderHoldsTheTrialBalancesRuleOnRandomBooks) {
  for (const unsigned seed : {78u, 7801u, 8u}) {
    SCOPED_TRACE(seed);
    RandomBooks w(seed);
    w.build();
    EXPECT_GT(w.bookings(), 150u);
    SCOPED_TRACE(w.events());
    // Readings that count what came before a typed opening beside it, or
    // an opening as a movement, must fail on these books.
    int items_control = 0;
    int movement_control = 0;
    // The lines of an account that name no relation, of the years the
    // items read: from the start year (its opening among them) to the day.
    const auto unnamed = [&](const std::string& account, int year, const std::string& day) {
      auto lease = w.api.pool().acquire();
      SQLite::Statement q(lease.db(),
                          "SELECT tl.debit_credit, tl.amount FROM transaction_lines tl JOIN transactions t ON "
                          "t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE tl.company_id = 'acme' AND "
                          "tl.account_id = ? AND tl.relation_id IS NULL AND t.is_posted = 1 AND t.fiscal_year BETWEEN "
                          "? AND ? AND (t.period_number <> 0 OR t.fiscal_year = ?) AND (t.fiscal_year < ? OR "
                          "t.period_number = 0 OR t.date <= ?)");
      const int start = w.start_year(year);
      q.bind(1, account);
      q.bind(2, start);
      q.bind(3, year);
      q.bind(4, start);
      q.bind(5, year);
      q.bind(6, day);
      Decimal sum;
      while (q.executeStep()) {
        const Decimal amount = Decimal::parse(q.getColumn(1).getString());
        sum += q.getColumn(0).getString() == "Debit" ? amount : -amount;
      }
      return sum;
    };
    for (int year = kFirstYear; year <= kLastYear; ++year) {
      for (int month = 1; month <= 12; ++month) {
        const std::string day = month_end(year, month);
        SCOPED_TRACE(day);
        const Json debtors = w.report(fmt::format("/debtors?company_id=acme&fiscal_year={}&date={}", year, day));
        const Json creditors = w.report(fmt::format("/creditors?company_id=acme&fiscal_year={}&date={}", year, day));
        const auto owed = w.expected_items("13000", year, day);
        EXPECT_EQ(by_relation(debtors, "balance"), owed);
        if (by_relation(debtors, "balance") != w.expected_items("13000", year, day, false, true)) ++items_control;
        std::map<std::string, Decimal> owing;
        for (const auto& [relation, balance] : w.expected_items("16000", year, day)) owing[relation] = -balance;
        EXPECT_EQ(by_relation(creditors, "balance"), owing);

        // The items of an account add up to its trial-balance balance less
        // the lines counted that name no relation.
        const Json tb = w.report(fmt::format("/trial-balance?company_id=acme&fiscal_year={}&date={}", year, day));
        std::map<std::string, Decimal> trial;
        for (const auto& line : tb["lines"]) trial[line["account_id"]] = text_decimal(line["balance"]);
        for (const auto& [account, report] : std::vector<std::pair<std::string, const Json*>>{
                 {"13000", &debtors}, {"16000", &creditors}}) {
          Decimal items;
          for (const auto& item : (*report)["items"]) items += text_decimal(item["balance"]);
          if (account == "16000") items = -items;
          EXPECT_EQ(items, trial[account] - unnamed(account, year, day)) << account;
        }

        // The builder's rows by account are the trial balance of the day.
        Json config{{"rows", {{"type", "account"}}},
                    {"columns", {{"type", "total"}}},
                    {"measure", "debit_minus_credit"},
                    {"filter", {{"date_range", {{"from", fmt::format("{}-01-01", year)}, {"to", day}}}}}};
        const auto preview = w.api.client().post_json("/api/v1/custom-reports/preview?company_id=acme",
                                                      {{"config", config}}, w.as(w.clerk));
        ASSERT_EQ(preview.status, 200) << preview.body;
        const Json built = Json::parse(preview.body);
        std::map<std::string, Decimal> rows;
        for (const auto& row : built["rows"]) rows[row["code"]] = text_decimal(row["cells"][0]);
        for (auto it = rows.begin(); it != rows.end();) it = it->second.is_zero() ? rows.erase(it) : std::next(it);
        for (auto it = trial.begin(); it != trial.end();) it = it->second.is_zero() ? trial.erase(it) : std::next(it);
        EXPECT_EQ(rows, trial);
        EXPECT_TRUE(text_decimal(built["totals"][0]).is_zero()) << built["totals"].dump();

        // A month's debit totals are its own lines.
        Json movement = config;
        movement["measure"] = "debit_total";
        const std::string first = fmt::format("{}-{:02}-01", year, month);
        movement["filter"]["date_range"] = {{"from", first}, {"to", day}};
        const auto moved = w.api.client().post_json("/api/v1/custom-reports/preview?company_id=acme",
                                                    {{"config", movement}}, w.as(w.clerk));
        ASSERT_EQ(moved.status, 200) << moved.body;
        std::map<std::string, Decimal> debits;
        const Json moved_rows = Json::parse(moved.body)["rows"];
        for (const auto& row : moved_rows) {
          const Decimal cell = text_decimal(row["cells"][0]);
          if (!cell.is_zero()) debits[row["code"]] = cell;
        }
        EXPECT_EQ(debits, w.debits_dated(first, day));
        if (debits != w.debits_dated(first, day, true)) ++movement_control;
      }
      // The ageing of the whole year totals what the debtors report does.
      const Json debtors = w.report(fmt::format("/debtors?company_id=acme&fiscal_year={}", year));
      const Json ageing = w.report(fmt::format("/aging?company_id=acme&fiscal_year={}", year));
      EXPECT_EQ(text_decimal(ageing["totals"]["total"]), text_decimal(debtors["total_open"])) << year;
    }

    // The bank's open items of the last year are the debtors' and creditors'.
    for (const auto& [kind, report] : std::vector<std::pair<std::string, std::string>>{
             {"debtor", "debtors"}, {"creditor", "creditors"}}) {
      const auto r = w.api.client().get("/api/v1/bank/open-items?company_id=acme&min_open=-1&kind=" + kind,
                                        w.as(w.clerk));
      ASSERT_EQ(r.status, 200) << r.body;
      std::map<std::string, Decimal> bank;
      const Json items = Json::parse(r.body)["items"];
      for (const auto& item : items) {
        if (!item["relation_id"].is_null()) bank[item["relation_id"]] += text_decimal(item["open_amount"]);
      }
      for (auto it = bank.begin(); it != bank.end();) it = it->second.is_zero() ? bank.erase(it) : std::next(it);
      std::map<std::string, Decimal> expected;
      for (const auto& [relation, balance] :
           w.expected_items(kind == "debtor" ? "13000" : "16000", kLastYear, "9999-12-31", true)) {
        expected[relation] = kind == "debtor" ? balance : -balance;
      }
      EXPECT_EQ(bank, expected) << kind;
    }

    EXPECT_GT(items_control, 0);
    EXPECT_GT(movement_control, 0);

    // The scenario comparison is the last year's trial balance.
    const auto created = w.api.client().post_json("/api/v1/scenarios/?company_id=acme",
                                                  {{"company_id", "acme"}, {"label", "Plan"}}, w.as(w.admin));
    ASSERT_EQ(created.status, 200) << created.body;
    const auto compare = w.api.client().get(
        "/api/v1/scenarios/" + Json::parse(created.body)["scenario_id"].get<std::string>() + "/compare",
        w.as(w.admin));
    ASSERT_EQ(compare.status, 200) << compare.body;
    const Json tb = w.report(fmt::format("/trial-balance?company_id=acme&fiscal_year={}", kLastYear));
    Decimal result, assets, liabilities;
    for (const auto& line : tb["lines"]) {
      const Decimal balance = text_decimal(line["balance"]);
      if (line["account_type"] == "ProfitLoss") {
        result -= balance;
      } else if (balance.is_positive()) {
        assets += balance;
      } else {
        liabilities -= balance;
      }
    }
    for (const char* side : {"parent", "scenario"}) {
      const Json totals = Json::parse(compare.body)[side];
      EXPECT_EQ(text_decimal(totals["net_result"]), result) << side;
      EXPECT_EQ(text_decimal(totals["total_assets"]), assets) << side;
      EXPECT_EQ(text_decimal(totals["total_liabilities"]), liabilities) << side;
    }
  }
}

}  // namespace
}  // namespace morvinta::reports_test
