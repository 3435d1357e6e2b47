// Scenario copy and budget variance over a company of 200,000 booking lines
// (300 accounts, a year of budgets) in a temporary database, each against
// the bare SQL measured in the same run (counter ratio_to_bare; the aims are
// at most 1.5 for the copy and at most 2 for the variance). Rows per second
// count the booking lines. Numbers, not a gate.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/Transaction.h>

#include "bench_database.hpp"
#include "books/budget_variance.hpp"
#include "books/scenario_copy.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/seeds.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

constexpr const char* kCompany = "bench";
// Each round creates this id afresh; the rollback in run_copy frees it again for the next round.
constexpr const char* kScenario = "bench__scn_20250101_000000";
// Must stay a multiple of four, since fill() writes kLines / 4 bookings of four lines each:
// 200,000 / 4 = 50,000.
constexpr std::int64_t kLines = 200'000;
constexpr int kAccounts = 300;

using morvinta::bench::BenchDatabase;

class CopyDatabase {
 public:
  CopyDatabase() { fill(); }
  storage::Pool& pool() { return db_.pool(); }

 private:
  // Bookings of four balanced lines and twelve budget months per account,
  // written with plain statements: the set-up is not measured.
  void fill() {
    auto lease = db_.pool().acquire();
    SQLite::Transaction tx(lease.db());
    SQLite::Statement account(lease.db(),
                              "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                              "VALUES (?1, ?2, ?3, ?4)");
    SQLite::Statement budget(lease.db(),
                             "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) "
                             "VALUES (?1, 2025, ?2, ?3, ?4)");
    for (int a = 0; a < kAccounts; ++a) {
      // Gives three separate ranges of five-digit ids: a = 5 becomes 10500, a = 150 becomes 40150
      // and a = 250 becomes 80250. With equal lengths, text order is also numeric order.
      const std::string id = std::to_string(a < 100 ? 10000 + a * 100 : (a < 200 ? 40000 : 80000) + a);
      account.bind(1, kCompany);
      account.bind(2, id);
      account.bind(3, "Rekening " + std::to_string(a));
      account.bind(4, a < 100 ? "Balance" : "ProfitLoss");
      account.exec();
      // A stepped statement has to be reset before it can be bound and run again; the same holds
      // for the other prepared inserts here.
      account.reset();
      for (int m = 1; m <= 12; ++m) {
        budget.bind(1, kCompany);
        budget.bind(2, id);
        budget.bind(3, m);
        // The amount differs per account but not per month: account 7 gets 1007.00 twelve times.
        // In all this makes 300 * 12 = 3,600 budget rows.
        budget.bind(4, std::to_string(1000 + a) + ".00");
        budget.exec();
        budget.reset();
      }
    }
    SQLite::Statement ids(lease.db(), "SELECT id FROM ledger_accounts WHERE company_id = ?1 ORDER BY id");
    ids.bind(1, kCompany);
    // The lines below index this list modulo kAccounts, so it must hold at least that many ids.
    std::vector<std::string> accounts;
    while (ids.executeStep()) accounts.push_back(ids.getColumn(0).getString());
    SQLite::Statement booking(lease.db(),
                              "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                              "fiscal_year, date) VALUES (?1, ?2, 'MEMO', 'Benchmark', ?3, 2025, ?4)");
    SQLite::Statement line(lease.db(),
                           "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                           "effective_date, description, amount, debit_credit) VALUES (?1, ?2, ?3, ?4, ?5, 'r', ?6, ?7)");
    for (std::int64_t id = 1; id <= kLines / 4; ++id) {
      // Id 12 gives month 1 and day 13, so 2025-01-13. Days stop at 28, which keeps the date valid
      // in February too.
      const int month = static_cast<int>(id % 12) + 1;
      // Ten characters for the date and one for the terminating zero.
      char date[11];
      std::snprintf(date, sizeof date, "2025-%02d-%02d", month, static_cast<int>(id % 28) + 1);
      booking.bind(1, kCompany);
      booking.bind(2, id);
      booking.bind(3, month);
      booking.bind(4, date);
      booking.exec();
      booking.reset();
      // The cents run from 10 to 99, so they have two digits without padding: id 1 gives 101.11.
      const std::string amount = std::to_string(100 + id % 9000) + "." + std::to_string(10 + id % 90);
      for (int nr = 1; nr <= 4; ++nr) {
        line.bind(1, kCompany);
        line.bind(2, id);
        line.bind(3, nr);
        // Steps of 13 put the four lines of a booking on four different accounts: id 1 uses
        // positions 20, 33, 46 and 59. The factor 7 shares no divisor with 300, so successive
        // bookings reach the whole list.
        line.bind(4, accounts[static_cast<std::size_t>((id * 7 + nr * 13) % kAccounts)]);
        line.bind(5, date);
        line.bind(6, amount);
        // Two debits and two credits of the same amount keep each booking balanced.
        line.bind(7, nr <= 2 ? "Debit" : "Credit");
        line.exec();
        line.reset();
      }
    }
    // The value equals the highest booking id written above, kLines / 4. It is a literal, so it
    // has to change along with kLines.
    lease->exec("INSERT INTO sequences (company_id, name, value) VALUES ('bench', 'transaction_id', 50000)");
    tx.commit();
    // Runs after the commit, once all rows are in, so that the query planner has statistics on the
    // filled tables for both the bare SQL and the measured code.
    lease->exec("ANALYZE");
  }

  BenchDatabase db_;  // company "bench"
};

CopyDatabase& database() {
  static CopyDatabase db;
  return db;
}

// Seconds per round of the two baselines, left behind for the benchmarks compared with them. Zero
// means the baseline has not run, for instance because a filter left it out, and then no ratio is
// reported.
double g_bare_copy = 0;
double g_bare_group = 0;

// Called inside the timed part of run_copy, so the bare copy and the measured one both carry the
// cost of this row.
void insert_scenario_row(SQLite::Database& db) {
  SQLite::Statement q(db,
                      "INSERT INTO companies (id, name, parent_company_id, is_scenario) VALUES (?1, 'S', ?2, 1)");
  q.bind(1, kScenario);
  q.bind(2, kCompany);
  q.exec();
}

// The copy as a hand-written statement per table, with the column lists
// read once beforehand: what the database itself costs.
std::vector<std::string> bare_copy_statements(SQLite::Database& db) {
  std::vector<std::string> out;
  for (const auto table : books::kScenarioTables) {
    std::vector<std::string> columns;
    SQLite::Statement info(db, "PRAGMA table_info(\"" + std::string(table) + "\")");
    while (info.executeStep()) columns.push_back(info.getColumn("name").getString());
    std::string list;
    std::string select;
    for (const auto& c : columns) {
      list += (list.empty() ? "" : ", ") + c;
      // Columns keep their order in both lists and only company_id is swapped for the new id:
      // company_id, id, name selects ?1, id, name. Parameter ?2 picks the source company's rows.
      select += (select.empty() ? "" : ", ") + (c == "company_id" ? std::string("?1") : c);
    }
    out.push_back("INSERT INTO " + std::string(table) + " (" + list + ") SELECT " + select + " FROM " +
                  std::string(table) + " WHERE company_id = ?2");
  }
  return out;
}

// Each round copies into a fresh scenario and rolls back, so every round
// starts from the same database.
template <class Copy>
double run_copy(benchmark::State& state, Copy copy) {
  auto lease = database().pool().acquire();
  double seconds = 0;
  for (auto _ : state) {
    // The transaction is not committed, so its destructor rolls back when the round ends. That
    // happens after the clock is read, which leaves both the start and the rollback out of the
    // seconds summed here, though not out of the library's own timing.
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);  // rolled back at the end
    const auto start = std::chrono::steady_clock::now();
    insert_scenario_row(lease.db());
    copy(lease.db());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  // The mean per round, taken from the inner clock; the ratio is built on this and not on the time
  // the library prints.
  return seconds / static_cast<double>(state.iterations());
}

void BM_BareInsertSelect(benchmark::State& state) {
  auto lease = database().pool().acquire();
  // Reading the column lists happens before the rounds start; preparing and running the statements
  // is inside the timed part.
  const auto statements = bare_copy_statements(lease.db());
  g_bare_copy = run_copy(state, [&](SQLite::Database& db) {
    for (const auto& sql : statements) {
      SQLite::Statement q(db, sql);
      q.bind(1, kScenario);
      q.bind(2, kCompany);
      q.exec();
    }
  });
}

void BM_ScenarioCopy(benchmark::State& state) {
  const double seconds = run_copy(state, [](SQLite::Database& db) {
    for (const auto table : books::kScenarioTables) books::copy_tenant_table(db, table, kScenario, kCompany);
    for (const auto table : books::kScenarioAccessTables) books::copy_tenant_table(db, table, kScenario, kCompany);
  });
  // A copy of 0.3 s against a bare one of 0.2 s shows as 1.5.
  if (g_bare_copy > 0) state.counters["ratio_to_bare"] = seconds / g_bare_copy;
}

// The lines of the year grouped by account and period as the variance
// groups them, summed by SQL's own inexact SUM.
constexpr const char* kBareGroupBy =
    "SELECT tl.account_id, t.period_number, SUM(CAST(COALESCE(tl.base_amount, tl.amount) AS REAL)) "
    "FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "WHERE tl.company_id = 'bench' AND t.fiscal_year = 2025 AND t.is_posted = 1 GROUP BY tl.account_id, "
    "t.period_number";

void BM_BareGroupBy(benchmark::State& state) {
  auto lease = database().pool().acquire();
  double seconds = 0;
  std::int64_t rows = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Prepared anew in each round, so parsing and planning count towards the baseline.
    SQLite::Statement q(lease.db(), kBareGroupBy);
    while (q.executeStep()) ++rows;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // The rows add up over all rounds and are only used here, to keep the result alive.
  benchmark::DoNotOptimize(rows);
  state.SetItemsProcessed(state.iterations() * kLines);
  g_bare_group = seconds / static_cast<double>(state.iterations());
}

void BM_BudgetVariance(benchmark::State& state) {
  auto lease = database().pool().acquire();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto table = books::budget_variance(lease, kCompany, 2025, std::nullopt);
    benchmark::DoNotOptimize(table);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  // The sum is first divided by the number of rounds, because g_bare_group is a mean per round as
  // well.
  if (g_bare_group > 0) state.counters["ratio_to_bare"] = seconds / static_cast<double>(state.iterations()) / g_bare_group;
}

// Benchmarks run in the order of registration, so each baseline has to stand before the benchmark
// that divides by it.
BENCHMARK(BM_BareInsertSelect)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScenarioCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareGroupBy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BudgetVariance)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Fills the database before the library starts, so the set-up does not fall inside the first
  // benchmark.
  database();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
