// The books balance in the base currency whatever route stores a booking
// in another currency: lines that round apart at the rate (33.33 + 33.33 +
// 33.34 against 100.00 at 1.5, and other splits and rates) are booked new,
// changed, taken back by a reversal and closed with the year, and after
// each the whole database is checked: every booking's base sides agree and
// every trial balance balances. And no route posts a line on an account
// outside the company's chart, which the reports would leave out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "journal_world_test.hpp"
#include "support/books_balance.hpp"

using namespace morvinta::journal_test;

namespace {

struct Split {
  std::string account, amount, side;
};

struct ForeignCase {
  std::string name, currency;
  std::optional<std::string> rate;  // sent; else the stored rate of the day
  std::vector<Split> lines;
};

// Splits whose computed base amounts round apart, at sent and stored rates.
const std::vector<ForeignCase> kCases{
    {"thirds at 1.5", "USD", "1.5",
     {{"4000", "33.33", "Debit"}, {"4001", "33.33", "Debit"}, {"4002", "33.34", "Debit"}, {"1100", "100.00", "Credit"}}},
    {"thirds on the credit side", "USD", "1.5",
     {{"4000", "100.00", "Debit"}, {"1100", "33.33", "Credit"}, {"1100", "33.33", "Credit"}, {"1100", "33.34", "Credit"}}},
    {"halves rounded up", "USD", "1.1", {{"4000", "10.05", "Debit"}, {"4001", "10.05", "Debit"}, {"1100", "20.10", "Credit"}}},
    {"sevenths at the stored rate", "GBP", std::nullopt,
     {{"4000", "14.29", "Debit"}, {"4001", "14.29", "Debit"}, {"4002", "14.29", "Debit"}, {"4000", "14.29", "Debit"},
      {"4001", "14.28", "Debit"}, {"4002", "14.28", "Debit"}, {"4000", "14.28", "Debit"}, {"1100", "100.00", "Credit"}}},
    {"cents at the inverse stored rate", "JPY", std::nullopt,
     // Whole yen: 7 at 1/160 is 0.04 each, 21 is 0.13.
     {{"4000", "7", "Debit"}, {"4001", "7", "Debit"}, {"4002", "7", "Debit"}, {"1100", "21", "Credit"}}},
    {"many places", "USD", "1.23456789",
     {{"4000", "0.01", "Debit"}, {"4001", "0.01", "Debit"}, {"4002", "0.01", "Debit"}, {"1100", "0.03", "Credit"}}},
};

Json foreign_booking(const ForeignCase& c, const std::string& date, int period) {
  Json lines = Json::array();
  for (const auto& l : c.lines) {
    lines.push_back(line(static_cast<std::int64_t>(lines.size()) + 1, l.account, l.amount, l.side, date));
  }
  auto body = booking("default", date, 2025, period, std::move(lines), c.name);
  body["currency"] = c.currency;
  if (c.rate) body["exchange_rate"] = *c.rate;
  return body;
}

struct ForeignBooks : BooksWorld {
  ForeignBooks() {
    for (const char* account : {"4000", "4001", "4002", "1100", "99997", "99998", "99999"}) add_account("default", account);
    exec("UPDATE ledger_accounts SET account_type = 'Balance' WHERE company_id = 'default' AND id IN "
         "('1100', '99997', '99998', '99999')");
    for (const auto& [from, to, rate] : {std::tuple{"GBP", "EUR", "1.17"}, std::tuple{"EUR", "JPY", "160"}}) {
      const auto r = post("/api/v1/currency/rates",
                          Json{{"from_currency", from}, {"to_currency", to}, {"rate", rate}, {"date", "2025-01-01"}});
      EXPECT_EQ(r.status, 200) << r.body;
    }
  }
  // Every fault of the whole database, after `moment`.
  void expect_balanced(const std::string& moment) {
    const auto faults = morvinta::harness::books_balance_faults(api(), as_admin());
    EXPECT_TRUE(faults.empty()) << moment << ":\n" << ::testing::PrintToString(faults);
  }
};

}  // namespace

TEST(BooksBalance, ForeignBookingsBalanceInTheBaseCurrencyOnEveryRoute) {
  ForeignBooks w;
  std::vector<std::int64_t> booked;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    booked.push_back(w.book(foreign_booking(c, "2025-03-14", 3)));
  }
  w.expect_balanced("booked");

  // Each changed into the next case's lines.
  for (std::size_t i = 0; i < booked.size(); ++i) {
    auto body = foreign_booking(kCases[(i + 1) % kCases.size()], "2025-04-14", 4);
    body["id"] = booked[i];
    const auto r = w.put("/api/v1/transactions/update", body);
    EXPECT_EQ(r.status, 200) << kCases[i].name << ": " << r.body;
  }
  w.expect_balanced("changed");

  for (const auto id : booked) {
    const auto r = w.post("/api/v1/transactions/reverse", Json{{"company_id", "default"}, {"id", id}});
    EXPECT_EQ(r.status, 200) << id << ": " << r.body;
  }
  w.expect_balanced("reversed");

  // Booked again and closed with the year: the closing booking and the
  // next year's opening balance as well.
  for (const auto& c : kCases) w.book(foreign_booking(c, "2025-05-14", 5));
  // A year is made before it is closed.
  ASSERT_EQ(w.post("/api/v1/periods?company_id=default&year=2025", Json::object()).status, 200);
  const auto closed = w.post("/api/v1/yearend/2025/close?company_id=default", Json::object());
  EXPECT_EQ(closed.status, 200) << closed.body;
  EXPECT_GT(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'default' AND fiscal_year = 2026"), 0)
      << closed.body;
  w.expect_balanced("closed");
}

namespace {

// An account the company's chart does not hold: a line on it would drop out
// of every report that sums by the chart.
const std::string kUnknown = "88888";

struct ChartBooks : BooksWorld {
  ChartBooks() {
    for (const char* account : {"4000", "1100", "1600", "8000"}) add_account("default", account);
  }
  std::string booked_on_chart() {
    const auto id = book(simple_booking("default", "2025-03-14", "10.00"));
    return std::to_string(id);
  }
};

}  // namespace

TEST(BooksBalance, EveryPostingRouteRefusesAnAccountOutsideTheChart) {
  struct Case {
    std::string name, method, path;
    // Builds the request (may store what it needs first).
    std::function<Json(ChartBooks&)> body;
    int status;
    std::string error;  // a part of the reply's body
  };
  const std::string refused = "LedgerAccount '" + kUnknown + "' not found";
  const std::vector<Case> cases{
      {"book", "POST", "/api/v1/journals/book",
       [](ChartBooks&) { return simple_booking("default", "2025-03-14", "10.00", kUnknown); }, 404, refused},
      {"book, the unknown account among known ones", "POST", "/api/v1/journals/book",
       [](ChartBooks&) {
         return booking("default", "2025-03-14", 2025, 3,
                        Json::array({line(1, "4000", "5.00", "Debit"), line(2, kUnknown, "5.00", "Debit"),
                                     line(3, "1100", "10.00", "Credit")}));
       },
       404, refused},
      {"change", "PUT", "/api/v1/transactions/update",
       [](ChartBooks& w) {
         auto body = simple_booking("default", "2025-03-14", "10.00", "4000", kUnknown);
         body["id"] = std::stoll(w.booked_on_chart());
         return body;
       },
       404, refused},
      {"batch", "POST", "/api/v1/journals/book-batch",
       [](ChartBooks&) {
         return Json{{"items", Json::array({Json{{"date", "2025-03-14"},
                                                 {"journal_id", "INK"},
                                                 {"description", "Inkoop"},
                                                 {"expense_account_id", kUnknown},
                                                 {"counter_account_id", "1600"},
                                                 {"amount", "12.10"}}})}};
       },
       200, "LedgerAccount with id '" + kUnknown + "'"},
      {"quick-book", "POST", "/api/v1/transactions/quick-book",
       [](ChartBooks&) {
         return Json{{"kind", "expense"},         {"amount_inc_vat", "10.00"},     {"vat_rate", 0},
                     {"date", "2025-03-14"},      {"category_account_id", kUnknown}, {"payment_account_id", "1100"}};
       },
       404, refused},
      {"template", "POST", "/api/v1/templates/run-one",
       [](ChartBooks& w) {
         const Json lines = Json::array(
             {Json{{"account_id", "4000"}, {"description", "Huur"}, {"amount", "10.00"}, {"debit_credit", "Debit"}},
              Json{{"account_id", "1100"}, {"description", "Huur"}, {"amount", "10.00"}, {"debit_credit", "Credit"}}});
         const auto saved = w.post("/api/v1/templates/",
                                   Json{{"company_id", "default"}, {"name", "Huur"}, {"journal_id", "MEMO"}, {"lines", lines}});
         EXPECT_EQ(saved.status, 200) << saved.body;
         // Saved as an earlier build let it, on an account the chart lacks
         // (a save is refused such lines now).
         w.exec("UPDATE booking_templates SET lines = replace(lines, '\"4000\"', '\"" + kUnknown + "\"')");
         return Json{{"company_id", "default"}, {"id", body_of(saved)["id"]}};
       },
       404, refused},
      // A booking stored on an account that has no place in the chart (as
      // this system once allowed): its reversal would book there again.
      {"reverse", "POST", "/api/v1/transactions/reverse",
       [](ChartBooks& w) {
         const auto id = w.booked_on_chart();
         // The database refuses such a line now; without its guard, as before.
         w.exec("DROP TRIGGER trg_transaction_lines_account_in_chart_update");
         w.exec("UPDATE transaction_lines SET account_id = '" + kUnknown + "' WHERE transaction_id = " + id +
                " AND line_nr = 2");
         return Json{{"company_id", "default"}, {"id", std::stoll(id)}};
       },
       404, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChartBooks w;
    const Json body = c.body(w);
    const auto before = w.books_state();
    const auto r = w.send(c.method, c.path, body, w.as_admin());
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_NE(r.body.find(c.error), std::string::npos) << r.body;
    EXPECT_EQ(w.books_state(), before);
  }
}

TEST(BooksBalance, ABookingOnAnAccountOutsideTheChartWouldUnbalanceTheTrialBalance) {
  // Why the refusal: the same booking on accounts of the chart keeps the
  // books balanced, and nothing of the refused one reaches the reports.
  ChartBooks w;
  w.booked_on_chart();
  const auto refused = w.post("/api/v1/journals/book", simple_booking("default", "2025-03-15", "25.00", "4000", kUnknown));
  EXPECT_EQ(refused.status, 404) << refused.body;
  const auto faults = morvinta::harness::books_balance_faults(w.api(), w.as_admin());
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  const auto tb = body_of(w.get("/api/v1/reports/trial-balance?company_id=default&fiscal_year=2025"));
  EXPECT_EQ(tb.dump().find(kUnknown), std::string::npos) << tb.dump();
}
