// Audit chain verification over a million chained rows, against a bare
// read of the same rows as the baseline. Rates are rows per second; the
// walk reads one row at a time, so its memory stays flat. Numbers, not a
// gate.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "bench_database.hpp"
#include "modules/access/audit_chain.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/seeds.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

// Both rate counters and the check on the verification's result use this count, so filling and
// measuring stay in step when it changes.
constexpr std::int64_t kRows = 1'000'000;

// A million chained audit rows of company "bench".
class ChainDatabase {
 public:
  ChainDatabase() {
    auto lease = db_.pool().acquire();
    // One transaction spans all the inserts; without it SQLite would commit each row by itself,
    // and a million commits would dominate the set-up.
    SQLite::Transaction tx(lease.db());
    SQLite::Statement insert(lease.db(),
                             "INSERT INTO audit_log (company_id, action, entity_type, entity_id, timestamp, prev_hash, "
                             "row_hash) VALUES ('bench', 'POST', 'thing', ?1, '2026-01-01 00:00:00', ?2, ?3)");
    // Starts empty, so row 0 has no predecessor; row 1 then stores the hash of row 0 as its
    // prev_hash, and so on down the chain.
    std::string prev;
    for (std::int64_t i = 0; i < kRows; ++i) {
      const std::string id = std::to_string(i);
      // The hashed values must equal the ones the INSERT writes, including the literals for
      // company, action, entity type and timestamp. Change one side alone and the stored hash no
      // longer fits its row.
      const std::string hash =
          storage::compute_audit_row_hash(prev, "bench", "", "POST", "thing", id, "", "2026-01-01 00:00:00");
      insert.bind(1, id);
      insert.bind(2, prev);
      insert.bind(3, hash);
      insert.exec();
      insert.reset();
      prev = hash;
    }
    tx.commit();
  }
  storage::Pool& pool() { return db_.pool(); }

 private:
  bench::BenchDatabase db_;
};

ChainDatabase& database() {
  // Built on the first call, which both benchmarks make before their timing loop, and then shared.
  static ChainDatabase db;
  return db;
}

void BM_BareReadOfTheChain(benchmark::State& state) {
  auto& db = database();
  for (auto _ : state) {
    auto lease = db.pool().acquire();
    SQLite::Statement q(lease.db(), "SELECT id, row_hash FROM audit_log ORDER BY id");
    // Counting non-empty hashes makes the loop fetch each hash as a string, and DoNotOptimize
    // keeps the count from being dropped.
    std::int64_t n = 0;
    while (q.executeStep()) n += q.getColumn(1).getString().size() > 0;
    benchmark::DoNotOptimize(n);
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_VerifyAuditChain(benchmark::State& state) {
  auto& db = database();
  for (auto _ : state) {
    const auto report = access::verify_audit_chain(db.pool());
    // The row count is checked as well as ok, so a verification that covered fewer rows cannot
    // pass as a fast one.
    if (!report.ok || report.chained_rows != kRows) state.SkipWithError("chain not intact");
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_BareReadOfTheChain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VerifyAuditChain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
