// The plans of the hot reads on books that started empty and grew without
// the planner's statistics being taken again: each read is written so that
// the planner can take only the index meant for it.
#include <gtest/gtest.h>

#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "modules/journal/duplicate_check.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/seeds.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/process.hpp"

namespace morvinta {
namespace {

// Every step of the plan, one per line.
std::string plan_of(SQLite::Database& db, const std::string& sql) {
  SQLite::Statement q(db, "EXPLAIN QUERY PLAN " + sql);
  std::string out;
  while (q.executeStep()) out += q.getColumn(3).getString() + "\n";
  return out;
}

TEST(QueryPlans, HotReadsTakeTheirIndexWithoutStatistics) {
  harness::TempDir dir;
  auto pool = storage::Pool::connect("sqlite:" + (dir / "books.db").string());
  storage::migrate(*pool);  // statistics taken here, on empty tables
  storage::ensure_company(*pool, "acme", "Acme");
  auto lease = pool->acquire();
  // Four years of bookings on one bank account, in date order as real books
  // are, written after the statistics were taken.
  lease->exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 3999) "
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
      "SELECT 'acme', i + 1, 'BANK', 'b' || i, (i % 1000) / 84 + 1, 2022 + i / 1000, "
      "date((2022 + i / 1000) || '-01-01', '+' || ((i % 1000) * 365 / 1000) || ' days') FROM n");
  lease->exec(
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '1100', 'Bank', "
      "'Balance'), ('acme', '8000', 'Omzet', 'ProfitLoss')");
  lease->exec(
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
      "amount, debit_credit) SELECT company_id, id, k.nr, k.account, date, description, '10.00', k.side "
      "FROM transactions, (SELECT 1 AS nr, '1100' AS account, 'Debit' AS side UNION ALL "
      "SELECT 2, '8000', 'Credit') k");
  ASSERT_EQ(lease->execAndGet("SELECT COUNT(*) FROM sqlite_stat1 WHERE idx = 'idx_transactions_date'").getInt(), 0);

  storage::TransactionFilter one_period;
  one_period.fiscal_year = 2022;
  one_period.period_number = 1;
  struct Case {
    std::string name;
    std::string sql;
    std::string uses;  // the index every plan must name
    std::string never;  // what it must not do
  };
  const Case cases[] = {
      {"duplicate candidates", journal::kDuplicateCandidatesSql, "SEARCH t USING INDEX idx_transactions_date",
       "idx_transaction_lines_card"},
      {"list of one period", storage::transaction_page_sql("acme", one_period, {}),
       "SEARCH t USING INDEX idx_transactions_period", "SCAN t"},
  };
  for (const auto& c : cases) {
    const auto plan = plan_of(lease.db(), c.sql);
    EXPECT_NE(plan.find(c.uses), std::string::npos) << c.name << ":\n" << plan;
    EXPECT_EQ(plan.find(c.never), std::string::npos) << c.name << ":\n" << plan;
    EXPECT_EQ(plan.find("SCAN l"), std::string::npos) << c.name << ":\n" << plan;
    EXPECT_EQ(plan.find("SCAN d"), std::string::npos) << c.name << ":\n" << plan;
  }
}

}  // namespace
}  // namespace morvinta
