// The annual report over 1,000,000 posted booking lines spread over five
// fiscal years (2,000 accounts, all mapped to the template's sections, 200
// fixed assets, 5 stakeholders): the last year's data set (both columns)
// and its PDF, each against the reports module's trial balance of the same
// year measured in the same run (counter ratio_to_trial_balance; the aim is
// at most 3). Prints the query plan of the year's aggregate first. Numbers,
// not a gate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <string>

#include <SQLiteCpp/Transaction.h>

#include "bench_database.hpp"
#include "modules/annual_report/report_data.hpp"
#include "modules/annual_report/report_pdf.hpp"
#include "modules/reports/ledger_reports.hpp"

namespace {

using namespace morvinta;

constexpr const char* kCompany = "bench";
constexpr std::int64_t kLines = 1'000'000;
constexpr int kAccounts = 2000;
constexpr int kFirstYear = 2021;
constexpr int kYears = 5;
// 2021 + 5 - 1 = 2025. The query in print_plan names 2025 and 2024 literally and has to follow a
// change here.
constexpr int kLastYear = kFirstYear + kYears - 1;

// The order carries meaning: fill() takes entries 0 and 1 for balance accounts and 2 to 5 for
// profit and loss accounts.
const char* const kParents[] = {"balance_assets", "balance_liabilities", "pl_revenue",
                                "pl_cost_of_sales", "pl_expenses",        "pl_financial"};

// Runs from 100000 for account 0 to 119990 for account 1999, six digits throughout, so sorting as
// text gives numeric order.
std::string account_id(int a) { return std::to_string(100000 + a * 10); }

void fill(storage::Pool& pool) {
  auto lease = pool.acquire();
  SQLite::Transaction tx(lease.db());
  {
    SQLite::Statement account(lease.db(),
                              "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                              "VALUES (?1, ?2, ?3, ?4)");
    for (int a = 0; a < kAccounts; ++a) {
      account.bind(1, kCompany);
      account.bind(2, account_id(a));
      account.bind(3, "Rekening " + std::to_string(a));
      // 2000 / 3 rounds down to 666, so accounts 0 to 665 are balance accounts and the rest profit
      // and loss. The mapping below repeats this same boundary.
      account.bind(4, a < kAccounts / 3 ? "Balance" : "ProfitLoss");
      account.exec();
      account.reset();
    }
    // Four sections per kind; every account mapped to one of them.
    SQLite::Statement section(lease.db(),
                              "INSERT INTO annual_report_sections (company_id, parent, sort_order, label) "
                              "VALUES (?1, ?2, ?3, ?4)");
    for (int p = 0; p < 6; ++p) {
      for (int s = 0; s < 4; ++s) {
        section.bind(1, kCompany);
        section.bind(2, kParents[p]);
        section.bind(3, s);
        section.bind(4, std::string(kParents[p]) + " " + std::to_string(s));
        section.exec();
        section.reset();
      }
    }
    SQLite::Statement map(lease.db(),
                          "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id, sort_order) "
                          "VALUES (?1, ?2, ?3, ?4)");
    for (int a = 0; a < kAccounts; ++a) {
      // Picks the index into kParents: account 665 gives 665 % 2 = 1, a liability, and account 666
      // gives 2 + 666 % 4 = 4, pl_expenses.
      const int kind = a < kAccounts / 3 ? a % 2 : 2 + a % 4;
      // Computes the section's id instead of looking it up, which relies on the 24 sections having
      // received ids 1 to 24 in the order of insertion. Account 666 has kind 4, so 4 * 4 + 2 + 1 =
      // 19, the third section of pl_expenses.
      map.bind(1, kind * 4 + a % 4 + 1);
      map.bind(2, kCompany);
      map.bind(3, account_id(a));
      map.bind(4, a);
      map.exec();
      map.reset();
    }
    SQLite::Statement asset(lease.db(),
                            "INSERT INTO fixed_assets (id, company_id, description, category, purchase_date, "
                            "purchase_price, depreciation_years) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (int i = 0; i < 200; ++i) {
      asset.bind(1, "asset-" + std::to_string(i));
      asset.bind(2, kCompany);
      asset.bind(3, "Activum " + std::to_string(i));
      asset.bind(4, i % 3 == 0 ? "Inventaris" : "Machines");
      // The month is one digit from 1 to 9 behind a fixed zero. Asset 10 is bought on 2021-02-15,
      // for 1370.50.
      asset.bind(5, std::to_string(kFirstYear + i % kYears) + "-0" + std::to_string(1 + i % 9) + "-15");
      asset.bind(6, std::to_string(1000 + i * 37) + ".50");
      asset.bind(7, 3 + i % 5);
      asset.exec();
      asset.reset();
    }
    // Five holders of 20 percent make up the full 100.
    SQLite::Statement holder(lease.db(),
                             "INSERT INTO stakeholders (id, company_id, name, share_pct, capital_account_id, "
                             "current_account_id, interest_rate_pct) VALUES (?1, ?2, ?3, '20', ?4, ?5, '3')");
    for (int i = 0; i < 5; ++i) {
      holder.bind(1, "sh-" + std::to_string(i));
      holder.bind(2, kCompany);
      holder.bind(3, "Vennoot " + std::to_string(i));
      // Each holder gets two neighbouring accounts of its own, up to accounts 8 and 9 for the last
      // one; all of them lie in the balance range.
      holder.bind(4, account_id(i * 2));
      holder.bind(5, account_id(i * 2 + 1));
      holder.exec();
      holder.reset();
    }
  }
  SQLite::Statement booking(lease.db(),
                            "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                            "fiscal_year, date) VALUES (?1, ?2, 'MEMO', 'Benchmark', ?3, ?4, ?5)");
  SQLite::Statement line(lease.db(),
                         "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                         "effective_date, description, amount, debit_credit) VALUES (?1, ?2, ?3, ?4, ?5, 'r', ?6, ?7)");
  for (std::int64_t id = 1; id <= kLines / 4; ++id) {
    // Id 1 falls in 2022 and id 5 in 2021, which spreads 50,000 bookings, or 200,000 lines, over
    // each year. As 5 and 12 share no divisor, each year also gets bookings in all twelve months.
    const int year = kFirstYear + static_cast<int>(id % kYears);
    const int month = static_cast<int>(id % 12) + 1;
    char date[11];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, static_cast<int>(id % 28) + 1);
    booking.bind(1, kCompany);
    booking.bind(2, id);
    booking.bind(3, month);
    booking.bind(4, year);
    booking.bind(5, date);
    booking.exec();
    booking.reset();
    const std::string amount = std::to_string(100 + id % 9000) + "." + std::to_string(10 + id % 90);
    for (int nr = 1; nr <= 4; ++nr) {
      line.bind(1, kCompany);
      line.bind(2, id);
      line.bind(3, nr);
      // For id 1 the four lines land on accounts 20, 33, 46 and 59. The factor 7 shares no divisor
      // with 2000, so the bookings together touch every account.
      line.bind(4, account_id(static_cast<int>((id * 7 + nr * 13) % kAccounts)));
      line.bind(5, date);
      line.bind(6, amount);
      line.bind(7, nr <= 2 ? "Debit" : "Credit");
      line.exec();
      line.reset();
    }
  }
  tx.commit();
  // Has to come before print_plan and the measurements, as the planner chooses its join order and
  // indexes with these statistics.
  lease->exec("ANALYZE");
}

// Filled once; removed with its directory when the program ends.
bench::BenchDatabase& database() {
  static bench::BenchDatabase db;
  // The comma expression runs fill() once, as part of initialising the static. It must be declared
  // after db, whose pool it uses.
  static const bool filled = (fill(db.pool()), true);
  (void)filled;
  return db;
}

void print_plan() {
  auto lease = database().pool().acquire();
  // EXPLAIN QUERY PLAN returns the plan without running the aggregate. SQLite does not reorder a
  // CROSS JOIN, so transactions stays the outer table and the lines are looked up per booking.
  SQLite::Statement plan(lease.db(),
                         "EXPLAIN QUERY PLAN SELECT tl.account_id, t.fiscal_year, decimal_sum(tl.amount) "
                         "FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id "
                         "AND tl.transaction_id = t.id WHERE t.company_id = 'bench' AND t.is_posted = 1 "
                         "AND t.fiscal_year IN (SELECT value FROM json_each('[2025,2024]')) "
                         "GROUP BY tl.account_id, t.fiscal_year");
  // Goes to standard error, which keeps the benchmark results on standard output free of it.
  std::cerr << "query plan of the data set's aggregate (the year and the year before):\n";
  while (plan.executeStep()) std::cerr << "  " << plan.getColumn(3).getString() << "\n";
}

// Mean seconds of one trial balance, the divisor for the ratio; zero until BM_TrialBalance has
// finished a run.
double g_trial_balance_seconds = 0;

// Times only the body with its own clock and returns the mean per round. The library may call a
// benchmark several times to settle the number of rounds, so BM_TrialBalance can itself show a
// ratio, against its own previous call.
template <class Body>
double timed(benchmark::State& state, Body body) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double each = seconds / static_cast<double>(state.iterations());
  if (g_trial_balance_seconds > 0) state.counters["ratio_to_trial_balance"] = each / g_trial_balance_seconds;
  return each;
}

void BM_TrialBalance(benchmark::State& state) {
  auto lease = database().pool().acquire();
  reports::YearReport r;
  r.company = kCompany;
  r.year = kLastYear;
  r.as_of = core::Date::from_ymd(kLastYear, 12, 31);
  g_trial_balance_seconds = timed(state, [&] {
    // Gives the report a single consistent view of the database; opening and committing the
    // transaction are part of the measured time.
    SQLite::Transaction snapshot(lease.db());
    auto out = reports::trial_balance(lease, r);
    benchmark::DoNotOptimize(out);
    snapshot.commit();
  });
}

void BM_AnnualReportData(benchmark::State& state) {
  timed(state, [&] {
    auto out = annual_report::build_annual_report_data(database().pool(), kCompany, kLastYear, true, true);
    benchmark::DoNotOptimize(out);
  });
}

void BM_AnnualReportPdf(benchmark::State& state) {
  timed(state, [&] {
    // Takes the pool and not a data set built beforehand, so what the PDF reads from the database
    // counts in its time.
    auto out = annual_report::render_annual_report_pdf(database().pool(), kCompany, kLastYear, true, false);
    benchmark::DoNotOptimize(out);
  });
}

// Registered first because the other two divide by its result; if a filter skips it, they run
// without the ratio.
BENCHMARK(BM_TrialBalance)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AnnualReportData)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AnnualReportPdf)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  database();
  // Needs the filled and analysed database, so it follows the first call of database().
  print_plan();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
