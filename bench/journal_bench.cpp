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

#include "core/api_error.hpp"
#include "journal/service.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/seeds.hpp"
#include "storage-sqlite/sequence_repo.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

constexpr const char* kCompany = "bench";

// A migrated database in its own temporary directory, removed at exit.
class BenchDatabase {
 public:
  BenchDatabase() {
    std::string pattern = (fs::temp_directory_path() / "morvinta-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    pool_ = storage::Pool::connect("sqlite:" + (dir_ / "bench.db").string());
    storage::migrate(*pool_);
    storage::ensure_company(*pool_, kCompany, "Benchmark BV");
    storage::ensure_fiscal_periods(*pool_, kCompany, 2025);
  }
  ~BenchDatabase() {
    pool_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  storage::Pool& pool() { return *pool_; }

 private:
  fs::path dir_;
  storage::PoolPtr pool_;
};

// A fresh database per benchmark, so that each measures from the same start.
std::unique_ptr<BenchDatabase> fresh_database() { return std::make_unique<BenchDatabase>(); }

core::Transaction sample_booking(std::int64_t n) {
  core::Transaction t;
  t.company_id = kCompany;
  t.journal_id = "MEMO";
  t.description = "Benchmark booking " + std::to_string(n);
  t.fiscal_year = 2025;
  t.period_number = static_cast<std::uint8_t>(n % 12 + 1);
  t.date = *core::Date::from_ymd(2025, static_cast<unsigned>(n % 12 + 1), static_cast<unsigned>(n % 28 + 1));
  const auto amount = core::Decimal::from_scaled(10000 + n % 5000, 2);
  const auto line = [&](std::int64_t nr, const char* account, core::DebitCredit side) {
    core::TransactionLine l;
    l.line_nr = nr;
    l.account_id = account;
    l.effective_date = t.date;
    l.description = t.description;
    l.amount = amount;
    l.debit_credit = side;
    return l;
  };
  t.lines = {line(1, "4000", core::DebitCredit::Debit), line(2, "1100", core::DebitCredit::Credit)};
  return t;
}

// What the journal service's posting does, on a connection whose write
// transaction the caller holds: validate, refuse a closed period, draw the
// number, write header and lines.
void post_in_open_transaction(storage::Lease& conn, const core::Transaction& t) {
  journal::validate_transaction(t);
  const auto period = storage::get_fiscal_period(conn, t.company_id, t.fiscal_year, t.period_number);
  if (period && period->status == core::PeriodStatus::Closed) {
    throw core::ApiError::period_closed(t.fiscal_year, t.period_number);
  }
  const auto id = storage::next_sequence_value(conn, t.company_id);
  auto& header = conn.cached(
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
      "currency, exchange_rate, reverses_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'EUR', NULL, NULL)");
  header.bind(1, t.company_id);
  header.bind(2, id);
  header.bind(3, t.journal_id);
  header.bind(4, t.description);
  header.bind(5, static_cast<int>(t.period_number));
  header.bind(6, t.fiscal_year);
  header.bind(7, t.date.to_string());
  header.exec();
  for (const auto& l : t.lines) {
    auto& line = conn.cached(
        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, doc_ref, effective_date, "
        "description, amount, debit_credit, relation_id, invoice_ref, base_amount) "
        "VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?6, ?7, ?8, NULL, NULL, NULL)");
    line.bind(1, t.company_id);
    line.bind(2, id);
    line.bind(3, l.line_nr);
    line.bind(4, l.account_id);
    line.bind(5, l.effective_date.to_string());
    line.bind(6, l.description);
    line.bind(7, l.amount.to_string());
    line.bind(8, std::string(core::to_text(l.debit_credit)));
    line.exec();
  }
}

void BM_PostSingleBookings(benchmark::State& state) {
  auto db = fresh_database();
  std::int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(journal::create_transaction(db->pool(), sample_booking(n++)));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("bookings, one transaction each");
}
BENCHMARK(BM_PostSingleBookings)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PostBatchesOf1000(benchmark::State& state) {
  auto db = fresh_database();
  constexpr int kBatch = 1000;
  std::int64_t n = 0;
  for (auto _ : state) {
    auto lease = db->pool().acquire();
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    for (int i = 0; i < kBatch; ++i) post_in_open_transaction(lease, sample_booking(n++));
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
    for (std::int64_t i = 0; i < total; ++i) post_in_open_transaction(lease, sample_booking(i));
    tx.commit();
  }
  storage::Pagination page;
  page.sort_by = "date";
  page.per_page = 50;
  std::uint32_t next = 1;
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
