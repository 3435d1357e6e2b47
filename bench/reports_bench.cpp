// The standard reports over a year of 1,000,000 posted booking lines (one
// company, 300 accounts) in a temporary database: trial balance and profit
// and loss, the trial balance of the next year that carries them and the
// report builder by account and month, each
// against the bare SQL sum over the same lines measured in
// the same run (counter ratio_to_bare; the aim is at most 2). Prints the
// query plan of the grouped totals first. Numbers, not a gate.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <SQLiteCpp/Transaction.h>

#include "bench_database.hpp"
#include "modules/reports/custom_engine.hpp"
#include "modules/reports/ledger_reports.hpp"
#include "modules/reports/report_range.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/seeds.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

constexpr const char* kCompany = "bench";
constexpr std::int64_t kLines = 1'000'000;
constexpr int kAccounts = 300;
constexpr const char* kBare =
    "SELECT account_id, SUM(CAST(COALESCE(base_amount, amount) AS REAL)) FROM transaction_lines GROUP BY account_id";

using morvinta::bench::BenchDatabase;

class ReportDatabase {
 public:
  ReportDatabase() { fill(); }
  storage::Pool& pool() { return db_.pool(); }

 private:
  // Bookings of four lines (two debits, two credits, balanced), written in
  // one transaction with plain statements: the set-up is not measured.
  void fill() {
    auto lease = db_.pool().acquire();
    SQLite::Transaction tx(lease.db());
    {
      SQLite::Statement account(lease.db(),
                                "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                                "VALUES (?1, ?2, ?3, ?4)");
      for (int a = 0; a < kAccounts; ++a) {
        account.bind(1, kCompany);
        account.bind(2, std::to_string(10000 + a * 100));
        account.bind(3, "Rekening " + std::to_string(a));
        account.bind(4, a < kAccounts / 2 ? "Balance" : "ProfitLoss");
        account.exec();
        account.reset();
      }
    }
    SQLite::Statement booking(lease.db(),
                              "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                              "fiscal_year, date) VALUES (?1, ?2, 'MEMO', 'Benchmark', ?3, 2025, ?4)");
    SQLite::Statement line(lease.db(),
                           "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                           "effective_date, description, amount, debit_credit) VALUES (?1, ?2, ?3, ?4, ?5, 'r', ?6, ?7)");
    for (std::int64_t id = 1; id <= kLines / 4; ++id) {
      const int month = static_cast<int>(id % 12) + 1;
      char date[11];
      std::snprintf(date, sizeof date, "2025-%02d-%02d", month, static_cast<int>(id % 28) + 1);
      booking.bind(1, kCompany);
      booking.bind(2, id);
      booking.bind(3, month);
      booking.bind(4, date);
      booking.exec();
      booking.reset();
      const std::string amount = std::to_string(100 + id % 9000) + "." + std::to_string(10 + id % 90);
      for (int nr = 1; nr <= 4; ++nr) {
        line.bind(1, kCompany);
        line.bind(2, id);
        line.bind(3, nr);
        line.bind(4, std::to_string(10000 + static_cast<int>((id * 7 + nr * 13) % kAccounts) * 100));
        line.bind(5, date);
        line.bind(6, amount);
        line.bind(7, nr <= 2 ? "Debit" : "Credit");
        line.exec();
        line.reset();
      }
    }
    tx.commit();
    lease->exec("ANALYZE");
  }

  BenchDatabase db_;  // company "bench"
};

ReportDatabase& database() {
  static ReportDatabase db;
  return db;
}

// The year's lines joined as the reports join them, summed by SQL's own
// inexact SUM: tells the join's share from the exact sum's.
constexpr const char* kJoinedBare =
    "SELECT tl.account_id, SUM(CAST(COALESCE(tl.base_amount, tl.amount) AS REAL)) FROM transactions t "
    "CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "WHERE t.company_id = 'bench' AND t.is_posted = 1 AND t.fiscal_year = 2025 GROUP BY tl.account_id";

double g_bare_seconds = 0;

void print_plan() {
  auto lease = database().pool().acquire();
  SQLite::Statement plan(lease.db(),
                         "EXPLAIN QUERY PLAN SELECT tl.account_id, decimal_sum(tl.amount) FROM transactions t "
                         "CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
                         "WHERE t.company_id = 'bench' AND t.is_posted = 1 AND t.fiscal_year = 2025 "
                         "GROUP BY tl.account_id");
  std::cerr << "query plan of the year's totals:\n";
  while (plan.executeStep()) std::cerr << "  " << plan.getColumn(3).getString() << "\n";
}

double run_sql(benchmark::State& state, const char* sql) {
  auto lease = database().pool().acquire();
  std::int64_t rows = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    SQLite::Statement q(lease.db(), sql);
    while (q.executeStep()) ++rows;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  benchmark::DoNotOptimize(rows);
  state.SetItemsProcessed(state.iterations() * kLines);
  return seconds / static_cast<double>(state.iterations());
}

void BM_BareSqlSum(benchmark::State& state) { g_bare_seconds = run_sql(state, kBare); }

void BM_JoinedSqlSum(benchmark::State& state) {
  const double seconds = run_sql(state, kJoinedBare);
  if (g_bare_seconds > 0) state.counters["ratio_to_bare"] = seconds / g_bare_seconds;
}

template <class Report>
void run_report(benchmark::State& state, Report report, int year = 2025) {
  auto lease = database().pool().acquire();
  reports::YearReport r;
  r.company = kCompany;
  r.year = year;
  r.as_of = core::Date::from_ymd(year, 12, 31);
  // The fiscal year's days, as the routes settle them: the profit and loss
  // takes its first day from them.
  r.span = reports::fiscal_year_span(lease, r.company, r.year);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    SQLite::Transaction snapshot(lease.db());
    auto out = report(lease, r);
    benchmark::DoNotOptimize(out);
    snapshot.commit();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  if (g_bare_seconds > 0) {
    state.counters["ratio_to_bare"] = seconds / static_cast<double>(state.iterations()) / g_bare_seconds;
  }
}

void BM_TrialBalance(benchmark::State& state) { run_report(state, reports::trial_balance); }
void BM_ProfitLoss(benchmark::State& state) { run_report(state, reports::profit_loss); }
// The next year, without an opening or bookings of its own, begins where
// 2025 ended: its trial balance carries every line of 2025.
void BM_TrialBalanceCarried(benchmark::State& state) { run_report(state, reports::trial_balance, 2026); }

// The report builder by account and month over the year: results by the
// bookings dated in each month, balance-sheet accounts at each month's end.
void BM_CustomReportMonths(benchmark::State& state) {
  auto lease = database().pool().acquire();
  reports::ReportConfig config;
  config.rows.value = reports::AccountRows{};
  config.columns.value = reports::PeriodColumns{reports::Granularity::Month};
  config.filter.date_range = reports::DateRange{"2025-01-01", "2025-12-31"};
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    SQLite::Transaction snapshot(lease.db());
    auto out = reports::run_custom_report(lease, kCompany, config, *core::Date::from_ymd(2025, 6, 1));
    benchmark::DoNotOptimize(out);
    snapshot.commit();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  if (g_bare_seconds > 0) {
    state.counters["ratio_to_bare"] = seconds / static_cast<double>(state.iterations()) / g_bare_seconds;
  }
}

BENCHMARK(BM_BareSqlSum)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JoinedSqlSum)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TrialBalance)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProfitLoss)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TrialBalanceCarried)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CustomReportMonths)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  database();
  print_plan();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
