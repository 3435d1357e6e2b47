#pragma once
// A real database brought up by the real migrations, with the companies
// "default", "acme" and "other", fresh for every test. The migrations run
// once per test program; each test starts from a copy of that file.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/api_error.hpp"
#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"
#include "support/process.hpp"

namespace morvinta::books_test {

class BooksTest : public ::testing::Test {
 protected:
  void SetUp() override;

  storage::Pool& pool() { return *pool_; }
  // A second, independent pool on the same file: another process's view.
  storage::PoolPtr other_pool();

  void exec(const std::string& sql);
  std::int64_t count(const std::string& sql);
  // The first column of the first row; "<null>" for NULL, "<none>" for no row.
  std::string text(const std::string& sql);
  std::vector<std::string> column(const std::string& sql);

  void add_account(const std::string& company, const std::string& id, const std::string& description,
                   core::AccountType type = core::AccountType::ProfitLoss);
  void add_period(const std::string& company, std::int32_t year, int period,
                  core::PeriodStatus status = core::PeriodStatus::Open);

  harness::TempDir dir_;
  storage::PoolPtr pool_;
};

core::TransactionLine line(std::int64_t nr, std::string account, std::string_view amount,
                           core::DebitCredit side);
// A booking of journal "MEM" dated on the 15th of the period's month.
core::Transaction booking(std::string company, std::int32_t year, std::uint8_t period,
                          std::vector<core::TransactionLine> lines);
// Debit `debit_account` and credit `credit_account` with the same amount.
core::Transaction simple_booking(std::string company, std::int32_t year, std::uint8_t period,
                                 std::string_view amount, std::string debit_account = "4000",
                                 std::string credit_account = "1000");

// The ApiError that `body` throws; a test failure (and an Internal error)
// when it throws none.
core::ApiError api_error(const std::function<void()>& body);

}  // namespace morvinta::books_test
