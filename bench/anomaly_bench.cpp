// The anomaly list over five fiscal years, 1,000,000 booking lines, in lines
// per second beside a bare SELECT of the same rows, and the memory one call
// takes: its peak resident memory above what was resident before it
// ("call_peak_mib"), and what it leaves resident ("left_mib"). Numbers, not
// a gate.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "bench_database.hpp"
#include "core/dates.hpp"
#include "modules/checks/insights.hpp"

namespace {

using namespace morvinta;

// Times checks::collect_anomaly_items over a generated ledger and, as a yardstick, a plain SELECT
// over the same tables. Both benchmarks take their pool from one function-local database, which
// the first of them to run fills before its timed loop. Each counts a million lines per iteration,
// so their rates compare directly. The anomaly benchmark also reads the process's own memory from
// /proc with the clock paused, and keeps the largest rise over its iterations.
constexpr const char* kCompany = "bench";
constexpr int kBookings = 500000;  // two lines each
const core::Date kToday = core::Date::parse("2025-12-31");

// Five years of sales bookings of 2,000 relations, the first three quarters
// of each year filed.
class AnomalyBooks {
 public:
  AnomalyBooks() {
    auto lease = db_.pool().acquire();
    SQLite::Transaction tx(lease.db());
    lease->exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                "('bench', '8000', 'Omzet', 'ProfitLoss'), ('bench', '1300', 'Debiteuren', 'Balance')");
    lease->exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                "('bench', 'VRK', 'Verkoop', 'Sales')");
    for (int r = 0; r < 2000; ++r) {
      lease->exec("INSERT INTO relations (company_id, id, name) VALUES ('bench', 'R" + std::to_string(r) + "', 'Klant')");
    }
    for (int year = 2021; year <= 2025; ++year) {
      // Here period_number is a quarter, while in transactions it is the month. Quarter 4 gets no
      // row, so the five years make 15 rows.
      for (int q = 1; q <= 3; ++q) {
        lease->exec("INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) VALUES "
                    "('bench', " + std::to_string(year) + ", 'quarter', " + std::to_string(q) + ")");
      }
    }
    // Prepared once and rebound for each booking, which spares parsing the SQL half a million
    // times.
    SQLite::Statement header(lease.db(),
                             "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                             "fiscal_year, date) VALUES ('bench', ?1, 'VRK', 'Verkoop', ?2, ?3, ?4)");
    SQLite::Statement line(lease.db(),
                           "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                           "description, amount, debit_credit, relation_id, invoice_ref, effective_date) VALUES "
                           "('bench', ?1, ?2, ?3, 'regel', ?4, ?5, ?6, ?7, ?8)");
    for (int i = 1; i <= kBookings; ++i) {
      // The remainder runs from 0 to 1824, and 1824 days on is 2025-12-30 because 2024 has 366
      // days, so no booking falls after kToday. Booking 1 lands on 2021-01-02, booking 1825 on
      // 2021-01-01.
      const auto date = core::Date::parse("2021-01-01").add_days(i % 1825);
      // Whole amounts from 100.00 to 999.00: booking 1 gives 137.00, booking 25 gives 125.00, as
      // 925 % 900 is 25.
      const std::string amount = std::to_string(100 + (i * 37) % 900) + ".00";
      header.bind(1, i);
      header.bind(2, static_cast<int>(date.month()));
      header.bind(3, date.year());
      header.bind(4, date.to_string());
      header.exec();
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      header.reset();
      for (int n = 1; n <= 2; ++n) {
        line.bind(1, i);
        line.bind(2, n);
        // Both lines carry the same amount on opposite sides, so each booking balances.
        line.bind(3, n == 1 ? "8000" : "1300");
        line.bind(4, amount);
        line.bind(5, n == 1 ? "Credit" : "Debit");
        line.bind(6, "R" + std::to_string(i % 2000));
        line.bind(7, "F-" + std::to_string(i));
        line.bind(8, date.to_string());
        line.exec();
        line.reset();
      }
    }
    // One commit for the whole fill spares a commit per row; an exception before it rolls the rows
    // back.
    tx.commit();
  }
  storage::Pool& pool() { return db_.pool(); }

 private:
  bench::BenchDatabase db_;
};

AnomalyBooks& books() {
  // Built on the first call and kept until exit: the library may call a benchmark function several
  // times to settle its iteration count, and the fill must not run again.
  static AnomalyBooks instance;
  return instance;
}

// A line of /proc/self/status ("VmRSS:", "VmHWM:") in MiB.
double status_mib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == key) {
      double kib = 0;
      status >> kib;
      // The kernel reports kB, so 204800 becomes 200.0. A key that is not found ends in 0 below.
      return kib / 1024.0;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

// Hands freed heap back, then starts the high-water mark (VmHWM) afresh
// from what is resident now.
void reset_peak_rss() {
  ::malloc_trim(0);
  // The temporary stream closes at the end of this statement, so the write is done before the
  // caller reads VmRSS.
  std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_AnomalyList(benchmark::State& state) {
  auto& pool = books().pool();
  double peak = 0, left = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak_rss();
    // Read after the trim, which can lower the resident size; an earlier reading could hide part
    // of the call's growth.
    const double before = status_mib("VmRSS:");
    state.ResumeTiming();
    benchmark::DoNotOptimize(checks::collect_anomaly_items(pool, kCompany, kToday));
    state.PauseTiming();
    peak = std::max(peak, status_mib("VmHWM:") - before);
    // The returned list is a temporary, destroyed before the clock is paused, so this is what
    // remains after its release.
    left = std::max(left, status_mib("VmRSS:") - before);
    state.ResumeTiming();
  }
  state.counters["call_peak_mib"] = peak;
  state.counters["left_mib"] = left;
  state.SetItemsProcessed(state.iterations() * kBookings * 2);
}

// The baseline: the same rows read, nothing computed.
void BM_BareSelect(benchmark::State& state) {
  // Leased outside the loop and so not timed; the statement is prepared inside it and is.
  auto lease = books().pool().acquire();
  for (auto _ : state) {
    SQLite::Statement q(lease.db(),
                        "SELECT tl.transaction_id, tl.account_id, tl.relation_id, tl.invoice_ref, "
                        "COALESCE(tl.base_amount, tl.amount), t.date, t.description, t.journal_id, t.fiscal_year, "
                        "t.period_number, la.account_type, la.description, r.name FROM transaction_lines tl JOIN "
                        "transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id LEFT JOIN "
                        "ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id LEFT JOIN "
                        "relations r ON r.company_id = tl.company_id AND r.id = tl.relation_id WHERE "
                        "tl.company_id = ?1 AND t.fiscal_year >= ?2 AND t.reverses_id IS NULL AND t.id NOT IN (SELECT "
                        "reverses_id FROM transactions WHERE company_id = ?1 AND reverses_id IS NOT NULL)");
    q.bind(1, kCompany);
    // 2025 - 4 is 2021, the first year filled, so this bound drops no booking.
    q.bind(2, kToday.year() - 4);
    std::int64_t rows = 0;
    while (q.executeStep()) {
      benchmark::DoNotOptimize(q.getColumn(4).getString());
      ++rows;
    }
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kBookings * 2);
}

BENCHMARK(BM_BareSelect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnomalyList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
