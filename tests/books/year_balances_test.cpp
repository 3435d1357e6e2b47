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

  const auto all = read({2024}, std::nullopt);
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at("1000").at(2024).to_string(), "100.00");
  EXPECT_TRUE(read({2024}, std::vector<std::string>{}).empty());
  EXPECT_TRUE(read({}, std::nullopt).empty());
}

}  // namespace
}  // namespace morvinta::books_test
