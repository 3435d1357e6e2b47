// Random books with closes, filed VAT returns and changes of the start
// month between their bookings and makings: a closed year's figures and a
// filed return's never change afterwards, whatever is booked, made or
// changed later, and the same requests give the same layout in any order
// (the bookings and makings between two changes of the start month
// shuffled); the report builder's months hold what the profit and loss of
// their days holds. Seeded; through the real server, the returns counted
// by the one keeper of their bookings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <random>

#include <SQLiteCpp/SQLiteCpp.h>

#include "booking_paths_routes.hpp"
#include "books/booking_dates.hpp"
#include "books/return_days.hpp"

namespace morvinta::journal_test {
namespace {

struct Move {
  enum Kind { Named, Dated, Make } kind;
  int year = 0, period = 0;
  std::string date, key;
  // A sale, whose turnover the VAT return reads; else a cost paid, which
  // no return reads.
  bool sale = true;
};

// Phase A: calendar years 2024 and 2025 booked and made; phase B, with
// years from April: 2027 (January 2027 to March 2028 beside the stored
// 2026) and 2028 booked, 2027 made.
std::vector<Move> phase(std::mt19937& rng, const std::vector<int>& years, const std::vector<int>& made, bool april,
                        const std::string& prefix) {
  std::vector<Move> out;
  for (int i = 0; i < 6; ++i) {
    Move m;
    m.key = prefix + std::to_string(i);
    m.year = years[rng() % years.size()];
    const int count = april && m.year == 2027 ? 15 : 12;
    m.period = 1 + static_cast<int>(rng() % count);
    // The first month of the year, and now and then a date in another
    // period of it.
    const int first_month = april && m.year == 2027 ? 1 : april ? 4 : 1;
    const int in = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % count) : m.period;
    const int months = m.year * 12 + first_month - 1 + in - 1;
    m.date = core::Date::from_ymd(months / 12, static_cast<unsigned>(months % 12 + 1), 1 + rng() % 28)->to_string();
    m.kind = rng() % 2 == 0 ? Move::Named : Move::Dated;
    m.sale = rng() % 3 != 0;
    out.push_back(m);
  }
  for (const int y : made) out.push_back({Move::Make, y, 0, "", ""});
  return out;
}

class FinalBooks {
 public:
  PathsWorld w;
  std::string answers;

  void run(const Move& m) {
    HttpResult r;
    const char* debit = m.sale ? "11000" : "45100";
    const char* credit = m.sale ? "80000" : "11000";
    const auto lines = PlainJson::array({PathsWorld::line(1, debit, "Debit", "6.00", m.date),
                                         PathsWorld::line(2, credit, "Credit", "6.00", m.date)});
    if (m.kind == Move::Named) {
      auto body = PathsWorld::booking("cal", 0, "MEMO", m.year, m.period, m.date, lines);
      body["description"] = m.key;
      r = w.book(body);
    } else if (m.kind == Move::Dated) {
      r = w.send("POST", "/api/v1/journals/import-entries?company_id=cal",
                 {{"company_id", "cal"},
                  {"entries", PlainJson::array({{{"journal_id", "MEMO"}, {"date", m.date}, {"description", m.key},
                                                 {"lines", PlainJson::array({{{"account_id", debit}, {"debit", "6.00"}},
                                                                             {{"account_id", credit}, {"credit", "6.00"}}})}}})}});
    } else {
      r = w.api.client().request("POST", "/api/v1/periods?company_id=cal&year=" + std::to_string(m.year), "",
                                 w.api.session_headers(w.admin));
    }
    EXPECT_EQ(r.status, 200) << m.key << " " << m.date << ": " << r.body;
  }
  // The answer's status (and refusal), kept for the comparison of orders.
  void send(const std::string& method, const std::string& path, const PlainJson& body = PlainJson::object()) {
    const auto r = w.send(method, path, body);
    const auto j = PlainJson::parse(r.body, nullptr, false);
    answers += path + " " + std::to_string(r.status) + " " +
               (j.is_object() ? j.value("error_key", std::string()) + j.value("net_result", std::string()) : "") + "\n";
  }
  // Both companies: "cal", and "nova" made by the route, whose years hold
  // nothing and so follow its start month.
  void start_month(int month) {
    for (const char* company : {"cal", "nova"}) {
      send("POST", std::string("/api/v1/settings?company_id=") + company,
           {{"company_id", company}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(month)}});
    }
    EXPECT_EQ(w.text("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'nova' AND period_number = 1 AND "
                     "CAST(substr(start_date, 6, 2) AS INTEGER) <> " + std::to_string(month)),
              "0")
        << "nova's years follow start month " << month;
    EXPECT_EQ(w.text("SELECT COUNT(*) FROM (SELECT fiscal_year FROM fiscal_periods WHERE company_id = 'nova' GROUP BY "
                     "fiscal_year HAVING COUNT(*) <> 12)"),
              "0");
  }
  // A booking into 2023, before the closed years: refused, its answer kept.
  void book_before_closed(const std::string& key) {
    auto body = PathsWorld::booking("cal", 0, "MEMO", 2023, 5, "2023-05-10",
                                    PlainJson::array({PathsWorld::line(1, "11000", "Debit", "2.00", "2023-05-10"),
                                                      PathsWorld::line(2, "80000", "Credit", "2.00", "2023-05-10")}));
    body["description"] = key;
    const auto r = w.book(body);
    EXPECT_EQ(r.status, 400) << key << ": " << r.body;
    answers += "before closed " + std::to_string(r.status) + "\n";
  }
  void file_quarter(int year, int quarter) {
    send("POST", "/api/v1/vat/return-status?company_id=cal",
         {{"company_id", "cal"}, {"fiscal_year", year}, {"period_type", "quarter"}, {"period_number", quarter},
          {"reference", "aangifte"}});
  }
  // A closed year's own figures: its result, its balance sheet and its
  // bookings with lines.
  std::string year_figures(int year) {
    return w.get("/api/v1/reports/profit-loss?company_id=cal&fiscal_year=" + std::to_string(year)).body +
           w.get("/api/v1/reports/balance-sheet?company_id=cal&fiscal_year=" + std::to_string(year)).body +
           bookings("t.fiscal_year = " + std::to_string(year));
  }
  // A return's: its boxes and its listing, and the bookings holding a line
  // it reads (on the turnover) of the periods that lie in its days. A cost
  // paid may leave or enter it: it changes none of these.
  std::string return_figures(int year, int quarter) {
    std::vector<books::PeriodSlot> slots;
    {
      auto lease = w.api.pool().acquire();
      slots = books::stored_periods_of_return(lease, "cal",
                                              {year, books::ReturnKind::Quarter, static_cast<unsigned>(quarter)});
    }
    std::map<std::int32_t, std::pair<std::int64_t, std::int64_t>> years;  // fiscal year: first and last period
    std::string out;
    for (const auto& s : slots) {
      auto [at, added] = years.try_emplace(s.fiscal_year, s.period_number, s.period_number);
      at->second.first = std::min(at->second.first, s.period_number);
      at->second.second = std::max(at->second.second, s.period_number);
      out += std::to_string(s.fiscal_year) + "/" + std::to_string(s.period_number) + ": " +
             bookings("t.fiscal_year = " + std::to_string(s.fiscal_year) +
                      " AND t.period_number = " + std::to_string(s.period_number) +
                      " AND EXISTS (SELECT 1 FROM transaction_lines l WHERE l.company_id = t.company_id AND "
                      "l.transaction_id = t.id AND l.account_id = '80000')") +
             "\n";
    }
    for (const auto& [fiscal_year, span] : years) {
      out += w.get("/api/v1/vat/ob-worksheet?company_id=cal&fiscal_year=" + std::to_string(fiscal_year) +
                   "&from_period=" + std::to_string(span.first) + "&to_period=" + std::to_string(span.second))
                 .body +
             "\n";
    }
    return out + w.get("/api/v1/vat/icp?company_id=cal&year=" + std::to_string(year) +
                       "&quarter=" + std::to_string(quarter))
                     .body;
  }
  std::string bookings(const std::string& where) {
    return w.text("SELECT group_concat(b, '; ') FROM (SELECT t.description || ' ' || t.date || ' ' || "
                  "(SELECT group_concat(l.account_id || l.debit_credit || l.amount, ',') FROM transaction_lines l "
                  "WHERE l.company_id = t.company_id AND l.transaction_id = t.id) AS b FROM transactions t WHERE "
                  "t.company_id = 'cal' AND " + where + " ORDER BY b)");
  }
  // Every day from the first stored one on lies in exactly one year's
  // periods, stored or planned, and a booking of it is placed there.
  void expect_every_day_in_one_year(const char* when) {
    auto lease = w.api.pool().acquire();
    books::PeriodPlacement placement(lease, "cal");
    for (core::Date day = core::Date::parse("2024-01-01"); day <= core::Date::parse("2030-12-31");
         day = day.add_days(13)) {
      int years = 0;
      std::int32_t in = 0;
      for (std::int32_t y = 2022; y <= 2031; ++y) {
        for (const auto& p : placement.of_year(y)) {
          if (p.first <= day && day <= p.last) {
            ++years;
            in = y;
          }
        }
      }
      EXPECT_EQ(years, 1) << when << ": " << day.to_string();
      EXPECT_EQ(books::place_booking_date(lease, "cal", day).slot.fiscal_year, in) << when << ": " << day.to_string();
    }
  }
  // Every reader of a span places a booking in the month of its date: the
  // report builder's month columns hold on the revenue account what the
  // profit and loss of each month's days holds, but for the bookings dated
  // after their own year, which that year's result holds and the next
  // year carries on the capital account. `dated_before`: how many bookings
  // are dated before their own year's first day, where a reading by year
  // would put them elsewhere.
  void expect_months_as_the_profit_and_loss(const char* when, int& dated_before) {
    std::map<std::string, std::int64_t> late;  // cents per month
    {
      auto lease = w.api.pool().acquire();
      books::PeriodPlacement placement(lease, "cal");
      std::map<std::int32_t, std::pair<std::string, std::string>> spans;
      SQLite::Statement q(lease.db(),
                          "SELECT t.fiscal_year, t.date, l.amount FROM transactions t JOIN transaction_lines l ON "
                          "l.company_id = t.company_id AND l.transaction_id = t.id WHERE t.company_id = 'cal' AND "
                          "t.is_posted = 1 AND t.period_number > 0 AND l.account_id = '80000'");
      while (q.executeStep()) {
        const std::int32_t year = q.getColumn(0).getInt();
        auto at = spans.find(year);
        if (at == spans.end()) {
          const auto periods = placement.of_year(year);
          at = spans.emplace(year, std::pair(periods.front().first.to_string(), periods.back().last.to_string())).first;
        }
        const std::string date = q.getColumn(1).getString();
        if (date < at->second.first) ++dated_before;
        if (date > at->second.second) {
          late[date.substr(0, 7)] += std::llround(core::Decimal::parse(q.getColumn(2).getString()).to_double() * 100);
        }
      }
    }
    for (int year = 2024; year <= 2029; ++year) {
      const PlainJson config{{"rows", {{"type", "account"}}},
                             {"columns", {{"type", "period"}, {"granularity", "month"}}},
                             {"measure", "credit_minus_debit"},
                             {"filter",
                              {{"account_ids", PlainJson::array({"80000"})},
                               {"date_range", {{"from", std::to_string(year) + "-01-01"},
                                               {"to", std::to_string(year) + "-12-31"}}}}}};
      const auto built = w.send("POST", "/api/v1/custom-reports/preview?company_id=cal",
                                {{"company_id", "cal"}, {"config", config}});
      ASSERT_EQ(built.status, 200) << built.body;
      const PlainJson result = PlainJson::parse(built.body);
      PlainJson cells = PlainJson::array();
      for (const auto& row : result["rows"]) {
        if (row["code"] == "80000") cells = row["cells"];
      }
      for (unsigned month = 1; month <= 12; ++month) {
        const core::Date first = *core::Date::from_ymd(year, month, 1);
        const std::string from = first.to_string(), to = first.add_months(1).add_days(-1).to_string();
        const auto pl = PlainJson::parse(w.get("/api/v1/reports/profit-loss?company_id=cal&from=" + from + "&to=" + to).body);
        std::int64_t cents = 0;
        for (const auto& line : pl["revenue"]) {
          if (line["account_id"] == "80000") {
            cents = std::llround(core::Decimal::parse(line["amount"].get<std::string>()).to_double() * 100);
          }
        }
        const std::int64_t in_builder =
            cells.empty() ? 0 : std::llround(core::Decimal::parse(cells[month - 1].get<std::string>()).to_double() * 100);
        EXPECT_EQ(in_builder, cents - late[from.substr(0, 7)]) << when << ": " << from;
      }
    }
  }
  std::string layout() {
    return answers + bookings("1") + " | " +
           w.text("SELECT group_concat(b, '; ') FROM (SELECT t.description || ' ' || t.fiscal_year || '/' || "
                  "t.period_number AS b FROM transactions t WHERE t.company_id = 'cal' ORDER BY b)") +
           " | " +
           w.text("SELECT group_concat(p, '; ') FROM (SELECT fiscal_year || '/' || period_number || ' ' || start_date "
                  "|| '..' || end_date || ' ' || status AS p FROM fiscal_periods WHERE company_id IN ('cal', "
                  "'nova') ORDER BY company_id, fiscal_year, period_number)");
  }
};

// A second company made by the route beside, whose years hold nothing.
// Phase A, the close of 2024, the filing of 2025's second quarter and the
// close of 2025, years from April, phase B (each step beside a booking
// into 2023, refused: the closed years carry it), the filing of 2028's second quarter, years from
// January again (refused where it would leave a named booking of 2028 in a
// period 2028 would no longer have, or move one across the filed return,
// else taken), the makings after it. What was final is checked after each step; the
// layout is returned.
std::string books_after(const std::vector<Move>& a, const std::vector<Move>& b) {
  FinalBooks f;
  f.send("POST", "/api/v1/companies", {{"id", "nova"}, {"name", "Nova"}});
  const auto in_use = f.w.book(PathsWorld::booking("cal", 0, "MEMO", 2026, 6, "2026-06-10",
                                                   {PathsWorld::line(1, "11000", "Debit", "1.00", "2026-06-10"),
                                                    PathsWorld::line(2, "80000", "Credit", "1.00", "2026-06-10")}));
  EXPECT_EQ(in_use.status, 200) << in_use.body;
  for (const auto& m : a) f.run(m);
  f.send("POST", "/api/v1/yearend/2024/close?company_id=cal");
  f.file_quarter(2025, 2);
  // The year after closed too: it and every year before it are final.
  f.send("POST", "/api/v1/yearend/2025/close?company_id=cal");
  EXPECT_NE(f.answers.find("/api/v1/yearend/2025/close?company_id=cal 200"), std::string::npos) << f.answers;
  EXPECT_NE(f.answers.find("/api/v1/companies 200"), std::string::npos) << f.answers;
  const std::string closed = f.year_figures(2024), closed_later = f.year_figures(2025),
                    filed = f.return_figures(2025, 2);
  const auto still_final = [&](const char* when) {
    EXPECT_EQ(f.year_figures(2024), closed) << when;
    EXPECT_EQ(f.year_figures(2025), closed_later) << when;
    EXPECT_EQ(f.return_figures(2025, 2), filed) << when;
  };
  f.expect_every_day_in_one_year("calendar years");
  f.start_month(4);
  still_final("years from April");
  f.expect_every_day_in_one_year("years from April");
  for (const auto& m : b) {
    f.run(m);
    f.book_before_closed(m.key + " before");
    still_final(m.key.c_str());
  }
  int dated_before = 0;
  f.expect_months_as_the_profit_and_loss("years from April", dated_before);
  f.file_quarter(2028, 2);
  const std::string filed_later = f.return_figures(2028, 2);
  f.start_month(1);
  still_final("years from January again");
  EXPECT_EQ(f.return_figures(2028, 2), filed_later) << "years from January again";
  for (const int year : {2027, 2028}) {
    f.run({Move::Make, year, 0, "", ""});
    still_final("made again");
    EXPECT_EQ(f.return_figures(2028, 2), filed_later) << "made again";
  }
  f.expect_every_day_in_one_year("at the end");
  f.expect_months_as_the_profit_and_loss("at the end", dated_before);
  EXPECT_GT(dated_before, 0) << "no booking was dated before its own year";
  return f.layout();
}

TEST(BookingPathsFinalProperty, WhatIsFinalStaysSoAndTheOrderDecidesNothing) {
  for (const std::uint32_t seed : {7u, 19u, 61u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto a = phase(rng, {2024, 2025}, {2024, 2025}, false, "a");
    // A booking named into February 2028 under calendar years: from April,
    // 2028 begins after its date.
    a.push_back({Move::Named, 2028, 2, "2028-02-10", "a ahead"});
    auto b = phase(rng, {2027, 2028}, {2027}, true, "b");
    // A late invoice of 2028 named in its eleventh period, which years from
    // January would not give it: the change back is refused.
    b.push_back({Move::Named, 2028, 11, "2029-02-14", "b late"});
    const std::string first = books_after(a, b);
    EXPECT_NE(first.find("b5"), std::string::npos) << first;
    // What the changes of the start month answered.
    std::cout << "seed " << seed << ":";
    for (std::size_t at = first.find("/api/v1/settings"); at != std::string::npos;
         at = first.find("/api/v1/settings", at + 1)) {
      std::cout << " " << first.substr(at + 32, first.find('\n', at) - at - 32);
    }
    std::cout << "\n";
    std::shuffle(a.begin(), a.end(), rng);
    std::shuffle(b.begin(), b.end(), rng);
    EXPECT_EQ(books_after(a, b), first);
  }
}

}  // namespace
}  // namespace morvinta::journal_test
