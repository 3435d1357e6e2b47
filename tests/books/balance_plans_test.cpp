// The statements the readers of balances run, as SQLite plans them over
// books with statistics: none scans the bookings or their lines where an
// index serves, and one account's figures, its card and its carried
// balance read that account's lines and the look-ups of the year's start,
// never the company's other bookings.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "books/account_card.hpp"
#include "books/account_totals.hpp"
#include "books/balances.hpp"
#include "books/trial_balance.hpp"
#include "books/year_opening.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using core::AccountType;

constexpr int kBulkBookings = 3000;  // per year, 2023 to 2025, on other accounts

// The statements a connection runs, with their bound values written in.
class StatementLog {
 public:
  explicit StatementLog(storage::Lease& lease) : db_(lease.db().getHandle()) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementLog::seen, this);
  }
  ~StatementLog() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  StatementLog(const StatementLog&) = delete;
  StatementLog& operator=(const StatementLog&) = delete;

  // The statements seen since the last call; none is noted until the next
  // call of resume(), so that the caller may run them again.
  std::vector<std::string> take() {
    on_ = false;
    return std::exchange(statements_, {});
  }
  void resume() { on_ = true; }

 private:
  static int seen(unsigned, void* self, void* stmt, void* text) {
    // A trigger's body comes as a comment; the statement itself is enough.
    if (!static_cast<StatementLog*>(self)->on_ ||
        std::string_view(static_cast<const char*>(text)).rfind("--", 0) == 0) {
      return 0;
    }
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql != nullptr) {
      static_cast<StatementLog*>(self)->statements_.emplace_back(sql);
      sqlite3_free(sql);
    }
    return 0;
  }

  sqlite3* db_;
  bool on_ = true;
  std::vector<std::string> statements_;
};

class BalancePlans : public BooksTest {
 protected:
  void SetUp() override {
    BooksTest::SetUp();
    add_account("acme", "1000", "Kas", AccountType::Balance);
    add_account("acme", "1099", "Leeg", AccountType::Balance);
    add_account("acme", "1100", "Bank", AccountType::Balance);
    add_account("acme", "4000", "Huur", AccountType::ProfitLoss);
    add_account("acme", "8000", "Omzet", AccountType::ProfitLoss);
    add_account("acme", "99997", "Resultaat vorige boekjaren", AccountType::Balance);
    // The account read: a few bookings a year.
    for (std::int32_t year = 2023; year <= 2025; ++year) {
      for (std::uint8_t period = 1; period <= 12; period += 3) {
        storage::insert_transaction(pool(), simple_booking("acme", year, period, "10.00", "1000", "8000"));
      }
    }
    // The rest of the books: many bookings of other accounts.
    exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
         std::to_string(3 * kBulkBookings) +
         ") INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
         "SELECT 'acme', 100000 + i, 'MEM', 'Omzet', 1 + i % 12, 2023 + i / " + std::to_string(kBulkBookings) +
         ", printf('%04d-%02d-10', 2023 + i / " + std::to_string(kBulkBookings) + ", 1 + i % 12) FROM n");
    exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
         "description, amount, debit_credit) SELECT t.company_id, t.id, s.nr, CASE s.nr WHEN 1 THEN '1100' ELSE "
         "'8000' END, t.date, 'Omzet', '12.50', CASE s.nr WHEN 1 THEN 'Debit' ELSE 'Credit' END FROM transactions t "
         "CROSS JOIN (SELECT 1 AS nr UNION ALL SELECT 2) s WHERE t.company_id = 'acme' AND t.id >= 100000");
  }

  // Statistics as the server takes them, on the connection that reads.
  static void analyze(storage::Lease& lease) {
    lease->exec("PRAGMA analysis_limit = 1000");
    lease->exec("ANALYZE");
  }

  // Every statement the reader ran, planned and run again alone: none may
  // scan a table, none may walk the bookings or lines of the whole company
  // through an index (`bounded`: nor take more than `max_steps` steps of
  // SQLite's machine; the company holds some 9,000 bookings and 18,000
  // lines, the account read a dozen).
  void expect_seeks(storage::Lease& lease, StatementLog& log, const std::string& reader, bool bounded,
                    int max_steps = 20000) {
    const auto statements = log.take();
    ASSERT_FALSE(statements.empty()) << reader;
    static const std::regex company_only(R"(USING (?:COVERING )?INDEX (\S+) \(company_id=\?\)$)");
    static const std::regex named(R"(\b(transactions|transaction_lines)(?:\s+(?:AS\s+)?(\w+))?)");
    static const std::regex scanned(R"(^SCAN (\w+))");
    for (const auto& sql : statements) {
      // The names the bookings and their lines go by in the statement.
      std::vector<std::string> names{"transactions", "transaction_lines"};
      for (auto it = std::sregex_iterator(sql.begin(), sql.end(), named); it != std::sregex_iterator(); ++it) {
        if ((*it)[2].matched) names.push_back((*it)[2].str());
      }
      SQLite::Statement plan(lease.db(), "EXPLAIN QUERY PLAN " + sql);
      while (plan.executeStep()) {
        const std::string detail = plan.getColumn(3).getString();
        std::smatch s;
        const bool scan = std::regex_search(detail, s, scanned) &&
                          std::find(names.begin(), names.end(), s[1].str()) != names.end();
        EXPECT_FALSE(scan) << reader << ": " << detail << "\n  in " << sql;
        std::smatch m;
        if (std::regex_search(detail, m, company_only) && m[1] != "idx_transactions_fiscal_year") {
          const std::string table = lease->execAndGet("SELECT tbl_name FROM sqlite_master WHERE name = '" +
                                                      m[1].str() + "'").getString();
          EXPECT_TRUE(table != "transactions" && table != "transaction_lines")
              << reader << ": the whole company through " << detail << "\n  in " << sql;
        }
      }
      if (!bounded) continue;
      sqlite3_stmt* stmt = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(lease.db().getHandle(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
      while (sqlite3_step(stmt) == SQLITE_ROW) {
      }
      const int steps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 0);
      sqlite3_finalize(stmt);
      EXPECT_LT(steps, max_steps) << reader << ": " << steps << " steps for\n  " << sql;
    }
    log.resume();
  }
};

TEST_F(BalancePlans, OneAccountReadsItsOwnLinesAndEveryTotalSeeks) {
  auto lease = pool().acquire();
  analyze(lease);
  for (const bool with_opening : {false, true}) {
    SCOPED_TRACE(with_opening ? "2024 has an opening" : "no year has an opening");
    if (with_opening) {
      // The next readings rest on 2024's opening instead of the first year.
      auto opening = simple_booking("acme", 2024, 0, "5.00", "1000", "99997");
      storage::insert_transaction(pool(), opening);
      analyze(lease);
    }
    StatementLog log(lease);
    books::account_balance(lease, "acme", "1000", 2025, 6);
    expect_seeks(lease, log, "the balance of one account", true);
    books::account_balance(lease, "acme", "1099", 2025, {});
    expect_seeks(lease, log, "the balance of an account without lines", true, 2000);
    books::opening_year(lease, "acme", 2025);
    expect_seeks(lease, log, "the year's opening", true, 500);
    {
      SQLite::Transaction read(lease.db(), SQLite::TransactionBehavior::DEFERRED);
      books::account_card_lines(lease, "acme", "1000", 2025, {0, 100}, [](SQLite::Statement& rows) {
        while (rows.executeStep()) {
        }
      });
      books::account_card_carried(lease, "acme", "1000", 2025);
      read.commit();
    }
    expect_seeks(lease, log, "the card of one account", true);
    books::trial_balance(lease, "acme", 2025);
    expect_seeks(lease, log, "the trial balance", false);
    periods::account_balances_by_type(lease, "acme", 2025);
    expect_seeks(lease, log, "the close's balances", false);
  }
}

}  // namespace
}  // namespace morvinta::books_test
