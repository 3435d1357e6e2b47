// The books balance in the base currency whatever route stores a booking
// in another currency: lines that round apart at the rate (33.33 + 33.33 +
// 33.34 against 100.00 at 1.5, and other splits and rates) are booked new,
// changed, taken back by a reversal and closed with the year, and after
// each the whole database is checked: every booking's base sides agree and
// every trial balance balances.
#include <gtest/gtest.h>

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
     {{"4000", "0.05", "Debit"}, {"4001", "0.05", "Debit"}, {"4002", "0.05", "Debit"}, {"1100", "0.15", "Credit"}}},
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
  const auto closed = w.post("/api/v1/yearend/2025/close?company_id=default", Json::object());
  EXPECT_EQ(closed.status, 200) << closed.body;
  EXPECT_GT(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'default' AND fiscal_year = 2026"), 0)
      << closed.body;
  w.expect_balanced("closed");
}
