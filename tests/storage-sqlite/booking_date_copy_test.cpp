// Every line carries its booking's date (the index of the lines by relation
// reads a span of days from it): whoever writes lines or dates, through the
// repository or straight into the tables, the line's date is its booking's.
#include <algorithm>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage-sqlite/transaction_repo.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using core::DebitCredit;

struct BookingDateCopy : BooksTest {
  void SetUp() override {
    BooksTest::SetUp();
    for (const char* company : {"acme", "other"}) {
      for (const char* account : {"1000", "1300", "4000"}) add_account(company, account, "Rekening");
    }
  }
  // Lines whose date is not their booking's, and lines without one.
  std::int64_t strays() {
    return count(
        "SELECT COUNT(*) FROM transaction_lines l LEFT JOIN transactions t ON t.company_id = l.company_id AND t.id = "
        "l.transaction_id WHERE l.booking_date IS NOT t.date OR l.booking_date IS NULL");
  }
};

TEST_F(BookingDateCopy, EveryLineCarriesItsBookingsDateWhoeverWritesLinesOrDates) {
  std::mt19937 random(20261229);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto date = [&] { return core::Date::parse("2024-01-01").add_days(pick(700)); };
  const char* companies[] = {"acme", "other"};
  std::int64_t raw_id = 100000;
  int steps = 0;
  for (int step = 0; step < 400; ++step) {
    const std::string company = companies[pick(2)];
    const auto ids = column(fmt::format("SELECT id FROM transactions WHERE company_id = '{}'", company));
    const std::string some = ids.empty() ? "0" : ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))];
    switch (pick(8)) {
      case 0:
      case 1: {  // booked through the repository
        auto b = simple_booking(company, 2024, 1, "10.00", "4000", "1300");
        b.date = date();
        b.lines[pick(2)].relation_id = "R1";
        storage::insert_transaction(pool(), b);
        break;
      }
      case 2: {  // changed through the repository: another date, other lines
        if (ids.empty()) break;
        const auto read = storage::get_transaction(pool(), company, std::stoll(some));
        if (!read) break;
        auto b = *read;
        b.date = date();
        std::int64_t last = 0;
        for (const auto& l : b.lines) last = std::max(last, l.line_nr);
        b.lines.push_back(line(last + 1, "1000", "0.00", DebitCredit::Debit));
        storage::update_transaction(pool(), b);
        break;
      }
      case 3: {  // written straight into the tables, the line with no date, another or the right one
        const auto day = date().to_string();
        ++raw_id;
        exec(fmt::format("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                         "fiscal_year, date) VALUES ('{0}', {1}, 'MEM', 'r', 1, 2024, '{2}')",
                         company, raw_id, day));
        const std::string given = pick(3) == 0 ? "NULL" : pick(2) == 0 ? "'1999-01-01'" : "'" + day + "'";
        exec(fmt::format("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                         "effective_date, description, amount, debit_credit, relation_id, booking_date) VALUES "
                         "('{0}', {1}, 1, '4000', '{2}', 'r', '1.00', 'Debit', 'R2', {3}), ('{0}', {1}, 2, '1300', "
                         "'{2}', 'r', '1.00', 'Credit', NULL, {3})",
                         company, raw_id, day, given));
        break;
      }
      case 4:  // a booking's date changed in the table
        exec(fmt::format("UPDATE transactions SET date = '{}' WHERE company_id = '{}' AND id = {}",
                         date().to_string(), company, some));
        break;
      case 5:  // a line's copy overwritten, or the line moved to another booking
        if (pick(2) == 0) {
          exec(fmt::format("UPDATE transaction_lines SET booking_date = {} WHERE company_id = '{}' AND "
                           "transaction_id = {}",
                           pick(2) == 0 ? "NULL" : "'2000-02-02'", company, some));
        } else if (ids.size() > 1) {
          const std::string to = ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))];
          exec(fmt::format("UPDATE OR IGNORE transaction_lines SET line_nr = line_nr + 100, transaction_id = {} "
                           "WHERE company_id = '{}' AND transaction_id = {} AND line_nr = 1",
                           to, company, some));
        }
        break;
      case 6:  // a booking deleted with its lines
        if (!ids.empty()) storage::delete_transaction(pool(), company, std::stoll(some));
        break;
      default:  // several writes in one transaction, undone
        exec(fmt::format("BEGIN; UPDATE transactions SET date = '2001-01-01' WHERE company_id = '{0}'; "
                         "UPDATE transaction_lines SET booking_date = NULL WHERE company_id = '{0}'; ROLLBACK",
                         company));
        break;
    }
    ASSERT_EQ(strays(), 0) << "after step " << step;
    ++steps;
  }
  EXPECT_EQ(steps, 400);
  EXPECT_GT(count("SELECT COUNT(*) FROM transaction_lines"), 200);
  EXPECT_GT(count("SELECT COUNT(DISTINCT booking_date) FROM transaction_lines"), 50);
}

}  // namespace
}  // namespace morvinta::books_test
