/*
 * Books small sets of transactions and checks the totals, balances and trial balance read back
 * from them. The fixture gives every test the same small chart, and simple_booking takes the debit
 * account before the credit account, which the expected figures rest on. One test compares the
 * grouped totals with a line-by-line oracle over generated bookings; the others use figures worked
 * out by hand for posting, carry-over, filters and the year-end closing mark. Amounts are compared
 * as text, so the scale counts as well: 0 and 0.00 are different results.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include <SQLiteCpp/SQLiteCpp.h>

#include "books/account_totals.hpp"
#include "books/year_opening.hpp"
#include "books/balances.hpp"
#include "books/trial_balance.hpp"
#include "books/year_marks.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using core::AccountType;
using core::DebitCredit;

class AccountTotals : public BooksTest {
 protected:
  void SetUp() override {
    BooksTest::SetUp();
    add_account("acme", "1000", "Kas", AccountType::Balance);
    add_account("acme", "1300", "Debiteuren", AccountType::Balance);
    add_account("acme", "4000", "Huur", AccountType::ProfitLoss);
    add_account("acme", "8000", "Omzet hoog", AccountType::ProfitLoss);
    // Same id as an acme account, so a reading that forgot the company would find both.
    add_account("other", "8000", "Elders", AccountType::ProfitLoss);
  }

  std::vector<books::AccountTotal> totals(const books::TotalsFilter& filter, const std::string& company = "acme") {
    auto lease = pool().acquire();
    return books::account_totals(lease, company, filter);
  }
  storage::AccountBalance balance(const std::string& account, std::int32_t year,
                                  std::optional<std::uint8_t> last_period = {}) {
    auto lease = pool().acquire();
    return books::account_balance(lease, "acme", account, year, last_period);
  }

  // The per-account reading the grouped query replaced: every line of the
  // account read and added in C++.
  std::map<std::string, std::pair<core::Decimal, core::Decimal>> oracle(std::int32_t year,
                                                                         std::optional<int> last_period) {
    std::map<std::string, std::pair<core::Decimal, core::Decimal>> out;
    auto lease = pool().acquire();
    for (const auto& id : column("SELECT id FROM ledger_accounts WHERE company_id = 'acme' ORDER BY id")) {
      // base_amount wins over amount where a line has one, and a booking that is not posted never
      // counts.
      SQLite::Statement q(lease.db(),
                          "SELECT COALESCE(tl.base_amount, tl.amount), tl.debit_credit FROM transaction_lines tl "
                          "JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
                          "WHERE tl.company_id = 'acme' AND tl.account_id = ?1 AND t.fiscal_year = ?2 "
                          "AND (?3 = 0 OR t.period_number <= ?4) AND t.is_posted = 1");
      q.bind(1, id);
      q.bind(2, year);
      // ?3 switches the period bound on, so a last_period of 0 still bounds the reading while an
      // absent one reads the whole year.
      q.bind(3, last_period ? 1 : 0);
      q.bind(4, last_period.value_or(0));
      bool any = false;
      core::Decimal debit, credit;
      while (q.executeStep()) {
        any = true;
        // An amount that cannot be parsed adds zero; its line still sets any, so the account keeps
        // its entry.
        const auto amount = core::Decimal::try_parse(q.getColumn(0).getString()).value_or(core::Decimal());
        (q.getColumn(1).getString() == "Debit" ? debit : credit) += amount;
      }
      // An account without counted lines gets no entry, which lets the test compare the number of
      // rows too.
      if (any) out[id] = {debit, credit};
    }
    return out;
  }
};

TEST_F(AccountTotals, MatchesThePerAccountReadingOverManyBookings) {
  // The seed is fixed, so a failing run can be repeated with the same bookings.
  std::mt19937 random(7);
  const std::vector<std::string> accounts{"1000", "1300", "4000", "8000"};
  const std::vector<std::string> amounts{"1", "0.5", "12.25", "100.00", "3.333", "7"};
  for (int i = 0; i < 120; ++i) {
    const auto year = 2023 + static_cast<int>(random() % 2);
    const auto period = static_cast<std::uint8_t>(1 + random() % 12);
    const auto& amount = amounts[random() % amounts.size()];
    auto b = simple_booking("acme", year, period, amount, accounts[random() % 4], accounts[random() % 4]);
    // Bookings 0, 7, 14 and so on get a base amount of 9.00 on both lines, whatever amount was
    // drawn.
    if (i % 7 == 0) {
      b.lines[0].base_amount = core::Decimal::parse("9.00");
      b.lines[1].base_amount = core::Decimal::parse("9.00");
    }
    const auto id = storage::insert_transaction(pool(), b);
    // Bookings 0, 11, 22 up to 110 lose their posting, so the totals must pass over 11 of the 120.
    if (i % 11 == 0) exec("UPDATE transactions SET is_posted = 0 WHERE id = " + std::to_string(id));
  }
  storage::insert_transaction(pool(), simple_booking("other", 2024, 1, "55", "8000", "8000"));
  // Where one of these lines has a base amount, that still counts; the others must add zero
  // without failing the reading.
  exec("UPDATE transaction_lines SET amount = 'n/a' WHERE company_id = 'acme' AND rowid % 13 = 0");

  for (const std::optional<int> last : {std::optional<int>{}, std::optional<int>{6}}) {
    const auto expected = oracle(2024, last);
    auto filter = books::TotalsFilter::year(2024);
    if (last) filter.last_period = *last;
    const auto rows = totals(filter);
    // Equal counts, with at() throwing on an account the oracle lacks, make the two sets of
    // accounts match.
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto& row : rows) {
      const auto& [debit, credit] = expected.at(row.account_id);
      EXPECT_EQ(row.debit.to_string(), debit.to_string()) << row.account_id;
      EXPECT_EQ(row.credit.to_string(), credit.to_string()) << row.account_id;
    }
    // One account's balance is its row of the year as the trial balance
    // reads it: 2024 has no opening, so it begins where 2023 ended.
    books::TotalsFilter bound;
    if (last) bound.last_period = *last;
    auto lease = pool().acquire();
    for (const auto& row : books::year_totals(lease, "acme", 2024, bound)) {
      SCOPED_TRACE(row.account_id);
      // 2023's result is carried on the capital account, which this chart
      // lacks: no account's balance to read it from.
      if (row.account_id == "99997") {
        EXPECT_TRUE(row.description.empty());
        continue;
      }
      const auto single = balance(row.account_id, 2024, last ? std::optional<std::uint8_t>(*last) : std::nullopt);
      EXPECT_EQ(single.debit.to_string(), row.debit.to_string());
      EXPECT_EQ(single.credit.to_string(), row.credit.to_string());
      EXPECT_EQ(single.balance.to_string(), row.balance().to_string());
    }
  }
}

TEST_F(AccountTotals, BalanceCountsPostedBookingsOfTheYear) {
  storage::insert_transaction(pool(), simple_booking("acme", 2024, 1, "100", "8000", "1000"));
  storage::insert_transaction(pool(), simple_booking("acme", 2024, 2, "50", "8000", "1000"));
  storage::insert_transaction(pool(), simple_booking("acme", 2024, 4, "30", "1000", "8000"));
  // Amount 10 with a base amount of 9.20: only the 9.20 may reach the sums.
  auto foreign = simple_booking("acme", 2024, 3, "10", "8000", "1000");
  foreign.lines[0].base_amount = core::Decimal::parse("9.20");
  foreign.lines[1].base_amount = core::Decimal::parse("9.20");
  storage::insert_transaction(pool(), foreign);
  const auto unposted = storage::insert_transaction(pool(), simple_booking("acme", 2024, 1, "1000", "8000", "1000"));
  exec("UPDATE transactions SET is_posted = 0 WHERE id = " + std::to_string(unposted));
  storage::insert_transaction(pool(), simple_booking("acme", 2023, 1, "7", "8000", "1000"));

  struct Case {
    std::optional<std::uint8_t> last_period;
    const char* debit;
    const char* credit;
    const char* balance;
  };
  // Account 8000 is debited 100, 50 and 9.20 in periods 1 to 3 and credited 30 in period 4, so the
  // year gives 159.20 - 30 = 129.20. No last period means the whole year, while 0 stops before
  // period 1 and leaves zeros. The unposted 1000 and 2023's 7 are in none of these figures.
  for (const auto& c : std::vector<Case>{{{}, "159.20", "30", "129.20"},
                                         {3, "159.20", "0", "159.20"},
                                         {1, "100", "0", "100"},
                                         {0, "0", "0", "0"}}) {
    const auto b = balance("8000", 2024, c.last_period);
    EXPECT_EQ(b.account_id, "8000");
    EXPECT_EQ(b.description, "Omzet hoog");
    EXPECT_EQ(b.account_type, AccountType::ProfitLoss);
    EXPECT_EQ(b.debit.to_string(), c.debit);
    EXPECT_EQ(b.credit.to_string(), c.credit);
    EXPECT_EQ(b.balance.to_string(), c.balance);
  }
  // A credit balance is negative whatever the type; 2024 has no opening of
  // its own, so the balance account carries 2023's 7.00 credit.
  EXPECT_EQ(balance("1000", 2024).balance.to_string(), "-136.20");

  // An account outside the chart is an error, not a zero balance.
  const auto missing = api_error([&] { balance("7777", 2024); });
  EXPECT_EQ(missing.kind(), core::ApiErrorKind::NotFound);
  EXPECT_EQ(missing.entity(), "LedgerAccount");
  EXPECT_EQ(missing.id(), "7777");
}

TEST_F(AccountTotals, FiltersLeaveOutWhatTheyName) {
  storage::insert_transaction(pool(), simple_booking("acme", 2024, 1, "100", "1300", "8000"));  // 2024-01-15
  storage::insert_transaction(pool(), simple_booking("acme", 2024, 3, "40", "4000", "1000"));   // 2024-03-15
  const auto closing = storage::insert_transaction(pool(), simple_booking("acme", 2024, 12, "60", "8000", "4000"));
  storage::insert_transaction(pool(), simple_booking("acme", 2023, 5, "7", "4000", "1000"));

  const auto ids = [&](const books::TotalsFilter& f) {
    std::vector<std::string> out;
    for (const auto& r : totals(f)) {
      // Each row reads account=debit/credit, or account/year=debit/credit when the totals are
      // split by year.
      out.push_back(r.account_id + (f.per_year ? "/" + std::to_string(r.fiscal_year) : "") + "=" +
                    r.debit.to_string() + "/" + r.credit.to_string());
    }
    return out;
  };
  using V = std::vector<std::string>;
  auto year = books::TotalsFilter::year(2024);
  EXPECT_EQ(ids(year), (V{"1000=0/40", "1300=100/0", "4000=40/60", "8000=60/100"}));

  auto f = year;
  f.account_type = AccountType::ProfitLoss;
  EXPECT_EQ(ids(f), (V{"4000=40/60", "8000=60/100"}));
  f = year;
  f.accounts = std::vector<std::string>{"1000", "8000"};
  EXPECT_EQ(ids(f), (V{"1000=0/40", "8000=60/100"}));
  // An empty list selects no account, unlike an absent one, which selects them all.
  f.accounts = std::vector<std::string>{};
  EXPECT_EQ(ids(f), V{});
  f = year;
  f.left_out = {closing};
  EXPECT_EQ(ids(f), (V{"1000=0/40", "1300=100/0", "4000=40/0", "8000=0/100"}));
  f = year;
  // Leaves out whole bookings: the one on 1300 also takes its 100 credit off 8000.
  f.left_out_with_line_on = {"1300"};
  EXPECT_EQ(ids(f), (V{"1000=0/40", "4000=40/60", "8000=60/0"}));
  f = year;
  f.first_period = 2;
  f.last_period = 11;
  EXPECT_EQ(ids(f), (V{"1000=0/40", "4000=40/0"}));
  f = year;
  // The first day falls just after the January 15 booking and the last is the March booking's own
  // date, so the upper bound is shown to be inclusive.
  f.first_date = "2024-01-16";
  f.last_date = "2024-03-15";
  EXPECT_EQ(ids(f), (V{"1000=0/40", "4000=40/0"}));
  books::TotalsFilter years;
  years.fiscal_years = {2023, 2024};
  // 4000 has a 7 debit in 2023 and 40/60 in 2024: two rows when split, one of 47/60 when not.
  years.per_year = true;
  years.accounts = std::vector<std::string>{"4000"};
  EXPECT_EQ(ids(years), (V{"4000/2023=7/0", "4000/2024=40/60"}));
  years.per_year = false;
  EXPECT_EQ(ids(years), (V{"4000=47/60"}));
  EXPECT_EQ(ids(books::TotalsFilter::year(2024)).size(), 4u);
  // The company has an account 8000 but no bookings, and an account without lines yields no row.
  EXPECT_EQ(totals(books::TotalsFilter::year(2024), "other").size(), 0u);
}

TEST_F(AccountTotals, TheYearEndClosingBookingCountsOnlyWhenAsked) {
  storage::insert_transaction(pool(), simple_booking("acme", 2024, 1, "100.00", "1300", "8000"));
  // Brings 8000 back to 100.00 - 100.00 = 0.00 while it counts; 1000 has no other booking.
  const auto memo = storage::insert_transaction(pool(), simple_booking("acme", 2024, 12, "100.00", "8000", "1000"));
  auto lease = pool().acquire();
  // Not yet the year's closing booking: it counts like any other.
  EXPECT_EQ(periods::account_balances(lease, "acme", 2024, "ProfitLoss").at("8000").to_string(), "0.00");
  periods::set_mark(lease, "acme", periods::closing_mark(2024), memo);
  // With the memo left out only the 100.00 credit remains, negative as a balance; result_of turns
  // the sign, so a profit is positive.
  const auto pl = periods::account_balances(lease, "acme", 2024, "ProfitLoss");
  EXPECT_EQ(pl.at("8000").to_string(), "-100.00");
  EXPECT_EQ(periods::result_of(pl).to_string(), "100.00");
  EXPECT_EQ(periods::account_balances(lease, "acme", 2024, "ProfitLoss", true).at("8000").to_string(), "0.00");
  // 1300 alone has a line outside the memo; counting the memo adds 1000.
  EXPECT_EQ(periods::account_balances(lease, "acme", 2024, "Balance").size(), 1u);
  EXPECT_EQ(periods::account_balances(lease, "acme", 2024, "Balance", true).size(), 2u);
  // Every reader of balances takes it so: the account's balance and the trial balance.
  EXPECT_EQ(books::account_balance(lease, "acme", "8000", 2024, std::nullopt).balance.to_string(), "-100.00");
  for (const auto& line : books::trial_balance(lease, "acme", 2024)) EXPECT_NE(line.account_id, "1000");
  // A mark that names a booking of another year leaves nothing out.
  periods::set_mark(lease, "acme", periods::closing_mark(2023), memo);
  // 2023's mark stays in place and still names the memo, yet 8000 returns to 0.00: the memo counts
  // again in 2024.
  periods::drop_mark(lease, "acme", periods::closing_mark(2024));
  EXPECT_EQ(books::account_balance(lease, "acme", "8000", 2024, std::nullopt).balance.to_string(), "0.00");
}

}  // namespace
}  // namespace morvinta::books_test
