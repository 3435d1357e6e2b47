// The readers of open items and of figures over several years, over
// 1,000,000 posted booking lines in ten fiscal years (2017..2026, one
// company, 1,000 relations, no opening booked): the debtors, creditors and
// ageing reports of the last year, the liquidity forecast's open items, and
// the balances of every account in each of the ten years as the multi-year
// figures read them. Each against the bare SQL of the same sums over the
// same lines measured in the same run (counter ratio_to_bare; the aim is at
// most 2). Numbers, not a gate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <SQLiteCpp/Transaction.h>

#include "bench_database.hpp"
#include "open_item_books.hpp"
#include "books/open_items.hpp"
#include "books/year_opening.hpp"
#include "books/year_balances.hpp"
#include "modules/reports/liquidity.hpp"
#include "modules/reports/relation_reports.hpp"

namespace {

using namespace morvinta;

constexpr const char* kCompany = "bench";
constexpr std::int64_t kLines = 1'000'000;
constexpr int kFirstYear = 2017;
constexpr int kYears = 10;
constexpr int kLastYear = kFirstYear + kYears - 1;
constexpr int kRelations = 1000;

using morvinta::bench::BenchDatabase;

class OpenItemsDatabase {
 public:
  OpenItemsDatabase() { fill(); }
  storage::Pool& pool() { return db_.pool(); }

 private:
  // The books of open_item_books.hpp, in company "bench".
  void fill() {
    auto lease = db_.pool().acquire();
    SQLite::Transaction tx(lease.db());
    bench::write_open_item_books(lease.db(), kCompany,
                                 {.lines = kLines, .first_year = kFirstYear, .years = kYears, .relations = kRelations});
    tx.commit();
    lease->exec("ANALYZE");
  }

  BenchDatabase db_;  // company "bench"
};

OpenItemsDatabase& database() {
  static OpenItemsDatabase db;
  return db;
}

// The bare sums: per relation over the receivables of every year up to the
// last, and per account and year over the ten years.
constexpr const char* kBareDebtors =
    "SELECT tl.relation_id, SUM(CASE WHEN tl.debit_credit = 'Debit' THEN CAST(COALESCE(tl.base_amount, tl.amount) AS "
    "REAL) END), SUM(CASE WHEN tl.debit_credit <> 'Debit' THEN CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) END) "
    "FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "WHERE t.company_id = 'bench' AND t.fiscal_year <= 2026 AND t.is_posted = 1 AND tl.relation_id IS NOT NULL AND "
    "tl.account_id LIKE '130%' GROUP BY tl.relation_id";
constexpr const char* kBareYears =
    "SELECT tl.account_id, t.fiscal_year, SUM(CASE WHEN tl.debit_credit = 'Debit' THEN CAST(COALESCE(tl.base_amount, "
    "tl.amount) AS REAL) ELSE -CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) END) FROM transactions t CROSS JOIN "
    "transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id WHERE t.company_id = 'bench' "
    "AND t.fiscal_year BETWEEN 2017 AND 2026 AND t.is_posted = 1 GROUP BY 1, 2";

// Per account, relation and invoice on both sides, as the forecast reads.
constexpr const char* kBareItems =
    "SELECT tl.account_id, tl.relation_id, tl.invoice_ref, SUM(CASE WHEN tl.debit_credit = 'Debit' THEN "
    "CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) ELSE -CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) END), "
    "MAX(tl.effective_date) FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND "
    "tl.transaction_id = t.id WHERE t.company_id = 'bench' AND t.fiscal_year <= 2026 AND t.is_posted = 1 AND "
    "(tl.account_id LIKE '13%' OR tl.account_id LIKE '16%') AND tl.invoice_ref > '' GROUP BY 1, 2, 3";

double g_bare_debtors = 0, g_bare_years = 0, g_bare_items = 0;

template <class Read>
double measure(benchmark::State& state, Read read) {
  auto lease = database().pool().acquire();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    SQLite::Transaction snapshot(lease.db());
    read(lease);
    snapshot.commit();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  return seconds / static_cast<double>(state.iterations());
}

double bare(benchmark::State& state, const char* sql) {
  return measure(state, [&](storage::Lease& lease) {
    SQLite::Statement q(lease.db(), sql);
    std::int64_t rows = 0;
    while (q.executeStep()) ++rows;
    benchmark::DoNotOptimize(rows);
  });
}

void ratio(benchmark::State& state, double seconds, double bare_seconds) {
  if (bare_seconds > 0) state.counters["ratio_to_bare"] = seconds / bare_seconds;
}

void BM_BareDebtorsSum(benchmark::State& state) { g_bare_debtors = bare(state, kBareDebtors); }
void BM_BareYearsSum(benchmark::State& state) { g_bare_years = bare(state, kBareYears); }
void BM_BareItemsSum(benchmark::State& state) { g_bare_items = bare(state, kBareItems); }

void BM_Debtors(benchmark::State& state) {
  ratio(state, measure(state, [](storage::Lease& lease) {
          auto out = reports::open_balances(lease, kCompany, kLastYear, reports::RelationSide::Debtors);
          benchmark::DoNotOptimize(out);
        }),
        g_bare_debtors);
}
void BM_Creditors(benchmark::State& state) {
  ratio(state, measure(state, [](storage::Lease& lease) {
          auto out = reports::open_balances(lease, kCompany, kLastYear, reports::RelationSide::Creditors);
          benchmark::DoNotOptimize(out);
        }),
        g_bare_debtors);
}
void BM_Ageing(benchmark::State& state) {
  ratio(state, measure(state, [](storage::Lease& lease) {
          auto out = reports::ageing(lease, kCompany, kLastYear, "debtors", *core::Date::from_ymd(kLastYear, 12, 31));
          benchmark::DoNotOptimize(out);
        }),
        g_bare_debtors);
}
// Both sides by invoice, today in the last year; the forecast also starts
// from the liquid accounts' balance today, which carries every year before:
// its bare sums are the items' and the years'.
void BM_Forecast(benchmark::State& state) {
  ratio(state, measure(state, [](storage::Lease& lease) {
          auto out = reports::liquidity_forecast(lease, kCompany, 12, 30, *core::Date::from_ymd(kLastYear, 12, 1));
          benchmark::DoNotOptimize(out);
        }),
        g_bare_items + g_bare_years);
}
void BM_BalancesByYear(benchmark::State& state) {
  std::vector<std::int32_t> years;
  for (int y = kFirstYear; y <= kLastYear; ++y) years.push_back(y);
  ratio(state, measure(state, [&](storage::Lease& lease) {
          auto out = books::account_balances_by_year(lease, kCompany, years, std::nullopt);
          benchmark::DoNotOptimize(out);
        }),
        g_bare_years);
}

// The invoice items of 200 relations one by one, as a statement upload's
// matcher reads those of each paying relation (in the books' last year,
// with no opening booked), against the bare SQL of their lines through the
// same index.
constexpr int kPayingRelations = 200;
std::string paying_relation(int i) {
  char id[8];
  std::snprintf(id, sizeof id, "R%04d", (i * 5 + 4) % kRelations);
  return id;
}
double g_bare_relations = 0;
void BM_BareRelationLines(benchmark::State& state) {
  g_bare_relations = measure(state, [](storage::Lease& lease) {
    SQLite::Statement q(lease.db(),
                        "SELECT tl.account_id, tl.invoice_ref, SUM(CASE WHEN tl.debit_credit = 'Debit' THEN "
                        "CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) ELSE -CAST(COALESCE(tl.base_amount, "
                        "tl.amount) AS REAL) END) FROM transaction_lines tl INDEXED BY idx_tl_open_items_by_account WHERE "
                        "tl.company_id = 'bench' AND tl.account_id IN ('13000', '16000') AND tl.relation_id = ?1 AND tl.invoice_ref > '' AND "
                        "(tl.account_id LIKE '13%' OR tl.account_id LIKE '16%') GROUP BY 1, 2");
    std::size_t bytes = 0;
    for (int i = 0; i < kPayingRelations; ++i) {
      q.bind(1, paying_relation(i));
      while (q.executeStep()) bytes += q.getColumn(0).getString().size() + q.getColumn(1).getString().size();
      q.reset();
    }
    benchmark::DoNotOptimize(bytes);
  });
}
void BM_RelationItems(benchmark::State& state) {
  ratio(state, measure(state, [](storage::Lease& lease) {
          books::OpenItemsAsked asked;
          asked.account_patterns = {"13%", "16%"};
          asked.fiscal_year = books::book_years(lease, kCompany)->last;
          books::OpenItemsMoment moment{books::open_items_start_year(lease, kCompany, asked.fiscal_year), std::nullopt};
          asked.moment = &moment;
          asked.by_invoice = true;
          asked.need_invoice = true;
          asked.with_relation_names = false;
          for (int i = 0; i < kPayingRelations; ++i) {
            asked.relation_id = paying_relation(i);
            std::vector<books::OpenItem> out;
            books::read_open_items(lease, kCompany, asked, [&](books::OpenItem& item) { out.push_back(std::move(item)); });
            benchmark::DoNotOptimize(out);
          }
        }),
        g_bare_relations);
}

}  // namespace

BENCHMARK(BM_BareRelationLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RelationItems)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareDebtorsSum)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Debtors)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Creditors)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Ageing)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareItemsSum)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareYearsSum)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Forecast)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BalancesByYear)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
