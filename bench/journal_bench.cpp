// Bookings per second through the journal service into a temporary
// database file: one booking per transaction, a thousand in one
// transaction, and listing pages of the result. Rates are per second of
// wall-clock time, since posting waits on the disk. Numbers, not a gate.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <SQLiteCpp/Transaction.h>

#include "journal_fixture.hpp"
#include "books/journal_service.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/seeds.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

using bench::fresh_database;
using bench::kCompany;
using bench::sample_booking;

// Times posting and listing through the journal service, with each benchmark call on its own fresh
// database. Bookings come from sample_booking(), which derives them from a running number, so runs
// post the same data. create_transaction() is given the pool, while create_transaction_in() works
// on a lease whose transaction the caller opens and commits.
void BM_PostSingleBookings(benchmark::State& state) {
  auto db = fresh_database();
  std::int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(books::create_transaction(db->pool(), sample_booking(n++)));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("bookings, one transaction each");
}
BENCHMARK(BM_PostSingleBookings)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PostBatchesOf1000(benchmark::State& state) {
  auto db = fresh_database();
  constexpr int kBatch = 1000;
  // Runs on across batches: the second posts bookings 1000 to 1999 into a database that already
  // holds the first.
  std::int64_t n = 0;
  for (auto _ : state) {
    auto lease = db->pool().acquire();
    // IMMEDIATE takes the write lock at the start instead of at the first insert. Declared after
    // the lease, the transaction is also closed before the connection goes back.
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    for (int i = 0; i < kBatch; ++i) books::create_transaction_in(lease, sample_booking(n++));
    tx.commit();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetLabel("bookings, 1000 per transaction");
}
BENCHMARK(BM_PostBatchesOf1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListPages(benchmark::State& state) {
  auto db = fresh_database();
  const auto total = state.range(0);
  {
    auto lease = db->pool().acquire();
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    for (std::int64_t i = 0; i < total; ++i) books::create_transaction_in(lease, sample_booking(i));
    tx.commit();
  }
  storage::Pagination page;
  page.sort_by = "date";
  page.per_page = 50;
  std::uint32_t next = 1;
  // 10,000 bookings give 200 pages, and next wraps from 200 to 1. The Arg must be at least 50,
  // since zero pages would divide by zero below, and a multiple of 50 keeps every page full, as
  // the item count assumes.
  const auto pages = static_cast<std::uint32_t>(total / 50);
  for (auto _ : state) {
    page.page = next;
    next = next % pages + 1;
    auto result = storage::list_transactions(db->pool(), kCompany, {}, page);
    benchmark::DoNotOptimize(result.items.data());
  }
  state.SetItemsProcessed(state.iterations() * 50);
  state.SetLabel("bookings listed, pages of 50 with lines");
}
BENCHMARK(BM_ListPages)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
