// Net balances per account and fiscal year: posted bookings only, each
// year's closing booking left out, listed accounts and years filled with
// zero.
#include <gtest/gtest.h>

#include "books/year_balances.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using core::AccountType;

class YearBalances : public BooksTest {
 protected:
  void SetUp() override {
    BooksTest::SetUp();
    add_account("acme", "1000", "Kas", AccountType::Balance);
    add_account("acme", "4000", "Huur", AccountType::ProfitLoss);
    add_account("acme", "8000", "Omzet", AccountType::ProfitLoss);
  }
  books::YearBalances read(const std::vector<std::int32_t>& years,
                           const std::optional<std::vector<std::string>>& accounts) {
    auto lease = pool().acquire();
    return books::account_balances_by_year(lease, "acme", years, accounts);
  }
};

TEST_F(YearBalances, PostedLinesWithoutTheClosingBooking) {
  storage::insert_transaction(pool(), simple_booking("acme", 2023, 1, "40.00", "4000", "1000"));
  storage::insert_transaction(pool(), simple_booking("acme", 2024, 1, "100.00", "1000", "8000"));
  const auto unposted = storage::insert_transaction(pool(), simple_booking("acme", 2024, 2, "5", "4000", "1000"));
  exec("UPDATE transactions SET is_posted = 0 WHERE id = " + std::to_string(unposted));
  const auto closing = storage::insert_transaction(pool(), simple_booking("acme", 2024, 12, "100.00", "8000", "1000"));
  exec("INSERT INTO sequences (company_id, name, value) VALUES ('acme', 'year_end_closing:2024', " +
       std::to_string(closing) + ")");
  // A mark of another year does not leave this year's booking out.
  const auto stray = storage::insert_transaction(pool(), simple_booking("acme", 2023, 3, "1", "4000", "1000"));
  exec("INSERT INTO sequences (company_id, name, value) VALUES ('acme', 'year_end_closing:2022', " +
       std::to_string(stray) + ")");

  const auto listed = read({2023, 2024}, std::vector<std::string>{"8000", "4000", "9999"});
  EXPECT_EQ(listed.at("8000").at(2024).to_string(), "-100.00");
  EXPECT_EQ(listed.at("8000").at(2023).to_string(), "0");
  EXPECT_EQ(listed.at("4000").at(2023).to_string(), "41.00");
  EXPECT_EQ(listed.at("4000").at(2024).to_string(), "0");
  EXPECT_EQ(listed.at("9999").size(), 2u);

  // 2024 starts where 2023 ended: the cash with it, 2023's result on the
  // capital account (not on this chart).
  const auto all = read({2024}, std::nullopt);
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(all.at("1000").at(2024).to_string(), "59.00");
  EXPECT_EQ(all.at("8000").at(2024).to_string(), "-100.00");
  EXPECT_EQ(all.at("99997").at(2024).to_string(), "41.00");
  EXPECT_TRUE(read({2024}, std::vector<std::string>{}).empty());
  EXPECT_TRUE(read({}, std::nullopt).empty());
}

// Each year as its trial balance gives it: a year without an opening starts
// where the year before ended, a year with one starts from it alone.
TEST_F(YearBalances, EachYearStartsWhereTheTrialBalanceStartsIt) {
  add_account("acme", "1300", "Debiteuren", AccountType::Balance);
  add_account("acme", "0500", "Eigen vermogen", AccountType::Balance);
  storage::insert_transaction(pool(), simple_booking("acme", 2023, 5, "121.00", "1300", "8000"));
  storage::insert_transaction(pool(), simple_booking("acme", 2024, 2, "21.00", "1000", "1300"));
  // 2026's opening restates the debtors at 90.00.
  storage::insert_transaction(pool(), simple_booking("acme", 2026, 0, "90.00", "1300", "0500"));
  storage::insert_transaction(pool(), simple_booking("acme", 2026, 3, "10.00", "1000", "1300"));
  const auto listed = read({2023, 2024, 2025, 2026}, std::vector<std::string>{"1300", "8000", "99997"});
  const auto texts = [&](const std::string& account) {
    std::vector<std::string> out;
    for (const int y : {2023, 2024, 2025, 2026}) out.push_back(listed.at(account).at(y).round_dp(2).to_string());
    return out;
  };
  EXPECT_EQ(texts("1300"), (std::vector<std::string>{"121.00", "100.00", "100.00", "80.00"}));
  EXPECT_EQ(texts("8000"), (std::vector<std::string>{"-121.00", "0", "0", "0"}));
  EXPECT_EQ(texts("99997"), (std::vector<std::string>{"0", "-121.00", "-121.00", "0"}));
  // The last years alone read the same.
  EXPECT_EQ(read({2025}, std::vector<std::string>{"1300"}).at("1300").at(2025).to_string(), "100.00");
}

}  // namespace
}  // namespace morvinta::books_test
