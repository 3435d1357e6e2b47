// Audit files at 10,000 and 100,000 bookings of two or three lines: the
// journal service booking them in one transaction (the baseline), their
// import into an empty company, their export, and a bare streaming SELECT
// of the same lines (the export's baseline). Counters: bookings per second
// and peak resident memory: for the export the peak while it runs (reset
// just before), elsewhere the process's peak so far. The export and its
// baseline run five times each (the database is built once), the mean is
// shown. Beside an import that replaces an earlier one of 100,000 bookings
// (deleting those in short transactions once its own are written): the
// latency of single bookings sent one after the other, the longest and the
// mean, against the same bookings on an idle database (the baseline).
// And the export of a year that carries the items open at its start: books
// of 2022-2025, none closed, whose years before 2025 leave 10,000 or 100,000
// invoices open, read for 2025 (carrying them) and for 2022 (carrying
// nothing), time and the peak while it runs; MORVINTA_BENCH_XAF_OUT names a
// folder to keep those files in, to compare two builds'. And the import of
// the year carrying 100,000 items into an empty database. Numbers, not a
// gate.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "bench_database.hpp"
#include "open_item_books.hpp"
#include "process_memory.hpp"
#include "books/journal_service.hpp"
#include "core/file_range.hpp"
#include "core/files.hpp"
#include "core/temp_file.hpp"
#include "modules/xaf/export.hpp"
#include "modules/xaf/import.hpp"
#include "modules/xaf/writer.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/seeds.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

using bench::BenchDatabase;
using bench::high_water_mib;
using bench::peak_rss_mib;
using bench::reset_peak_rss;
using bench::status_mib;

// The accounts the bookings stand on, in the audit file's chart and in the
// journal service's company alike.
constexpr const char* kAccounts[] = {"1100", "1200", "4000"};

core::Transaction booking(std::int64_t n) {
  core::Transaction t;
  t.company_id = "bench";
  t.journal_id = "MEMO";
  t.description = "Booking " + std::to_string(n);
  t.fiscal_year = 2025;
  t.period_number = static_cast<std::uint8_t>(n % 12 + 1);
  t.date = *core::Date::from_ymd(2025, static_cast<unsigned>(n % 12 + 1), static_cast<unsigned>(n % 28 + 1));
  const auto amount = core::Decimal::from_scaled(10000 + n % 5000, 2);
  const auto line = [&](std::int64_t nr, const char* account, core::Decimal value, core::DebitCredit side) {
    core::TransactionLine l;
    l.line_nr = nr;
    l.account_id = account;
    l.effective_date = t.date;
    l.description = t.description;
    l.amount = value;
    l.debit_credit = side;
    return l;
  };
  t.lines = {line(1, "4000", amount, core::DebitCredit::Debit), line(2, "1100", amount, core::DebitCredit::Credit)};
  if (n % 2 == 0) {
    t.lines[0].amount = amount + amount;
    t.lines.push_back(line(3, "1200", amount, core::DebitCredit::Credit));
  }
  return t;
}

std::string audit_file(std::int64_t count) {
  xaf::XafExportFile f;
  f.fiscal_year = 2025;
  f.start_date = *core::Date::from_ymd(2025, 1, 1);
  f.end_date = *core::Date::from_ymd(2025, 12, 31);
  f.cur_code = "EUR";
  f.date_created = f.end_date;
  f.company_ident = "bench";
  f.company_name = "Benchmark BV";
  for (const char* id : kAccounts) f.ledger_accounts.push_back({id, id, core::AccountType::Balance});
  xaf::XafExportJournal journal{"MEMO", "Memoriaal", core::JournalType::Memorial, {}};
  for (std::int64_t n = 1; n <= count; ++n) {
    const auto t = booking(n);
    xaf::XafExportTransaction x{n, t.description, t.period_number, t.date, {}};
    for (const auto& l : t.lines) {
      x.lines.push_back({l.line_nr, l.account_id, std::nullopt, l.effective_date, l.description, l.amount,
                         l.debit_credit, std::nullopt, std::nullopt});
    }
    journal.transactions.push_back(std::move(x));
  }
  f.journals.push_back(std::move(journal));
  xaf::StringSink sink;
  xaf::write_xaf32_auditfile(sink, f);
  return sink.bytes;
}

void report(benchmark::State& state, std::int64_t count) {
  state.counters["tx_per_s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
  state.counters["peak_rss_mib"] = peak_rss_mib();
}

void BM_JournalServiceOneTransaction(benchmark::State& state) {
  const auto count = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    BenchDatabase db;
    storage::ensure_company(db.pool(), "bench", "Benchmark BV");
    storage::ensure_fiscal_periods(db.pool(), "bench", 2025);
    for (const char* id : kAccounts) db.add_account("bench", id, id, core::AccountType::Balance);
    state.ResumeTiming();
    auto lease = db.pool().acquire();
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    for (std::int64_t n = 1; n <= count; ++n) books::create_transaction_in(lease, booking(n));
    tx.commit();
  }
  report(state, count);
}

void BM_ImportIntoEmptyCompany(benchmark::State& state) {
  const auto count = state.range(0);
  // Imported as an upload is: from a spooled file, the text not in memory.
  core::TempFile spooled("xaf-bench");
  core::write_whole_file(spooled.path(), audit_file(count));
  const auto file = core::whole_file(spooled.path());
  double import_peak = 0, before = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BenchDatabase db;
    reset_peak_rss();  // after what writing the file left in the heap
    before = status_mib("VmRSS:");
    state.ResumeTiming();
    xaf::import_audit_file(db.pool(), file, "bench", "keep_existing");
    import_peak = std::max(import_peak, status_mib("VmHWM:"));
  }
  report(state, count);
  state.counters["rss_before_import_mib"] = before;
  state.counters["import_peak_rss_mib"] = import_peak;
}

void BM_ExportAndBareSelect(benchmark::State& state) {
  const auto count = state.range(0);
  const bool bare = state.range(1) != 0;
  BenchDatabase db;
  xaf::import_audit_file(db.pool(), audit_file(count), "bench", "keep_existing");
  reset_peak_rss();
  const double before = high_water_mib();
  for (auto _ : state) {
    auto lease = db.pool().acquire();
    SQLite::Transaction read(lease.db());
    if (bare) {
      SQLite::Statement q(lease.db(),
                          "SELECT t.id, t.description, t.date, l.* FROM transactions t JOIN transaction_lines l ON "
                          "l.company_id = t.company_id AND l.transaction_id = t.id WHERE t.company_id = 'bench' "
                          "ORDER BY t.journal_id, t.id DESC, l.line_nr");
      std::size_t bytes = 0;
      while (q.executeStep()) bytes += q.getColumn("amount").getString().size();
      benchmark::DoNotOptimize(bytes);
    } else {
      // As the export route does it: into a temporary file.
      core::TempFile file("morvinta-xaf-bench");
      const auto head = xaf::gather_xaf_export_head(lease, "bench", 2025, *core::Date::from_ymd(2026, 1, 1));
      xaf::write_xaf_file(file.path(), [&](xaf::ByteSink& sink) { xaf::write_xaf_export(lease, "bench", head, sink); });
      benchmark::DoNotOptimize(fs::file_size(file.path()));
    }
  }
  state.counters["tx_per_s"] =
      benchmark::Counter(static_cast<double>(count * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_rss_mib"] = high_water_mib();
  state.counters["rss_before_mib"] = before;
}

// Single bookings, each in a grouped write as a request books it, one after
// the other until `done` (or `most` of them): their number and the longest
// and mean wait, in milliseconds.
struct SingleLatency {
  std::size_t count = 0;
  double longest_ms = 0, mean_ms = 0;
};
SingleLatency book_singles(storage::Pool& pool, const std::atomic<bool>& done, std::size_t most) {
  SingleLatency out;
  double total = 0;
  for (std::int64_t n = 1; !done && out.count < most; ++n) {
    const auto start = std::chrono::steady_clock::now();
    pool.write_grouped([&](storage::Lease& lease) { storage::insert_transaction(lease, booking(n)); });
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    out.longest_ms = std::max(out.longest_ms, took.count());
    total += took.count();
    ++out.count;
    // A client's pause between its answer and its next request.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  out.mean_ms = out.count == 0 ? 0 : total / static_cast<double>(out.count);
  return out;
}

// range(0): bookings of the import replaced; range(1): 1 beside the
// replacing import, 0 on an idle database (200 singles).
void BM_SingleBookingBesideReplacingImport(benchmark::State& state) {
  const auto count = state.range(0);
  const bool beside = state.range(1) != 0;
  core::TempFile spooled("xaf-bench");
  core::write_whole_file(spooled.path(), audit_file(count));
  const auto file = core::whole_file(spooled.path());
  SingleLatency singles;
  for (auto _ : state) {
    state.PauseTiming();
    BenchDatabase db;
    storage::ensure_fiscal_periods(db.pool(), "bench", 2025);
    xaf::import_audit_file(db.pool(), file, "bench", "keep_existing");
    state.ResumeTiming();
    std::atomic<bool> done{false};
    std::thread import;
    if (beside) {
      import = std::thread([&] {
        xaf::import_audit_file(db.pool(), file, "bench", "overwrite");
        done = true;
      });
    }
    singles = book_singles(db.pool(), done, beside ? std::numeric_limits<std::size_t>::max() : 200);
    if (import.joinable()) import.join();
  }
  state.counters["singles"] = static_cast<double>(singles.count);
  state.counters["single_longest_ms"] = singles.longest_ms;
  state.counters["single_mean_ms"] = singles.mean_ms;
}


// Books of 2022-2025 written straight into the tables: each year `pairs`
// bookings of a sale and a purchase (an invoice on the debtors and one on
// the creditors, of one of 1,000 relations), each but every third followed
// by the payment of both. Up to 2024 that leaves 2 * pairs items open per
// year, carried into 2025, none closed.
void write_carrying_books(storage::Pool& pool, std::int64_t pairs_before, std::int64_t pairs_2025) {
  // The lease goes back before the periods are made, which take one of their own.
  {
    auto lease = pool.acquire();
    auto& db = lease.db();
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    for (const auto& [id, description, type] : {std::tuple{"11000", "Bank", "Balance"},
                                                std::tuple{"13000", "Debiteuren", "Balance"},
                                                std::tuple{"16000", "Crediteuren", "Balance"},
                                                std::tuple{"40000", "Inkoop", "ProfitLoss"},
                                                std::tuple{"80000", "Omzet", "ProfitLoss"}}) {
      SQLite::Statement account(db, "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
                                    "VALUES ('bench', ?1, ?2, ?3)");
      account.bind(1, id);
      account.bind(2, description);
      account.bind(3, type);
      account.exec();
    }
    db.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
            "VALUES ('bench', 'MEMO', 'Memoriaal', 'Memorial')");
    SQLite::Statement relation(db, "INSERT INTO relations (company_id, id, name) VALUES ('bench', ?1, ?2)");
    for (int r = 0; r < 1000; ++r) {
      relation.bind(1, fmt::format("R{:04}", r));
      relation.bind(2, fmt::format("Relatie {} BV", r));
      relation.exec();
      relation.reset();
    }
    SQLite::Statement booking(db,
                              "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                              "fiscal_year, date) VALUES ('bench', ?1, 'MEMO', ?2, ?3, ?4, ?5)");
    SQLite::Statement line(db,
                           "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                           "effective_date, description, amount, debit_credit, relation_id, invoice_ref) VALUES "
                           "('bench', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    std::int64_t id = 0, pair = 0;
    for (int year = 2022; year <= 2025; ++year) {
      const std::int64_t pairs = year == 2025 ? pairs_2025 : pairs_before;
      for (std::int64_t p = 0; p < pairs; ++p, ++pair) {
        const unsigned month = static_cast<unsigned>(p * 12 / pairs) + 1;
        const std::string relation_id = fmt::format("R{:04}", pair % 1000);
        const std::string sold = fmt::format("{}.{}", 100 + pair % 900, 10 + pair % 90);
        const std::string bought = fmt::format("{}.50", 50 + pair % 400);
        const std::string invoice = fmt::format("F{}", pair), purchase = fmt::format("P{}", pair);
        for (const bool sale : {true, false}) {
          if (!sale && p % 3 == 2) continue;  // stays open
          const std::string date = fmt::format("{:04}-{:02}-{:02}", year, month, (sale ? 1 : 15) + p % 13);
          booking.bind(1, ++id);
          booking.bind(2, fmt::format("{} {}", sale ? "Factuur" : "Betaling", invoice));
          booking.bind(3, static_cast<int>(month));
          booking.bind(4, year);
          booking.bind(5, date);
          booking.exec();
          booking.reset();
          const auto all = bench::open_item_lines(sale, sold, bought, invoice, purchase);
          for (int nr = 0; nr < 4; ++nr) {
            line.bind(1, id);
            line.bind(2, nr + 1);
            line.bind(3, all[nr].account);
            line.bind(4, date);
            line.bind(5, sale ? "Factuur" : "Betaling");
            line.bind(6, all[nr].amount);
            line.bind(7, all[nr].side);
            if (all[nr].invoice) {
              line.bind(8, relation_id);
              line.bind(9, *all[nr].invoice);
            } else {
              line.bind(8);
              line.bind(9);
            }
            line.exec();
            line.reset();
          }
        }
      }
    }
    tx.commit();
  }
  for (int year = 2022; year <= 2025; ++year) storage::ensure_fiscal_periods(pool, "bench", year);
}

// range(0): the items 2025 carries (two per pair left open, a third of the
// pairs each year before); range(1): the year exported; range(2): 1 to
// take the planner's statistics of the books first, as a server started on
// them has them (written straight into the tables, the books have none).
// 2025 holds 62,500 bookings (250,000 lines) in every variant.
void BM_ExportCarryingItems(benchmark::State& state) {
  const std::int64_t items = state.range(0);
  const auto year = static_cast<std::int32_t>(state.range(1));
  const bool statistics = state.range(2) == 1;
  // The books of the last variant are kept for the next of the same size.
  static std::unique_ptr<BenchDatabase> db;
  static std::int64_t db_items = -1;
  static bool db_statistics = false;
  if (db_items != items || db_statistics != statistics) {
    db.reset();
    db = std::make_unique<BenchDatabase>();
    write_carrying_books(db->pool(), items / 2, 37500);
    if (statistics) db->pool().acquire().db().exec("ANALYZE");
    db_items = items;
    db_statistics = statistics;
  }
  reset_peak_rss();
  const double before = high_water_mib();
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    auto lease = db->pool().acquire();
    xaf::XafExportRead read(lease);  // as the export route reads
    core::TempFile file("morvinta-xaf-bench");
    const auto head = xaf::gather_xaf_export_head(lease, "bench", year, *core::Date::from_ymd(2026, 1, 1));
    xaf::write_xaf_file(file.path(), [&](xaf::ByteSink& sink) { xaf::write_xaf_export(lease, "bench", head, sink); });
    bytes = fs::file_size(file.path());
    if (const char* keep = std::getenv("MORVINTA_BENCH_XAF_OUT")) {
      fs::copy_file(file.path(), fs::path(keep) / fmt::format("carrying_{}_{}{}.xaf", items, year, statistics ? "_statistics" : ""),
                    fs::copy_options::overwrite_existing);
    }
  }
  state.counters["file_mib"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_mib"] = high_water_mib();
  state.counters["rss_before_mib"] = before;
}

// The audit file of 2025 of the books above (carrying range(0) items into
// its opening's subledgers), imported into an empty database: the opening
// is split into its items, each a line on the side of its sign. Time of the
// import alone and the peak while it runs.
void BM_ImportCarryingItems(benchmark::State& state) {
  const std::int64_t items = state.range(0);
  core::TempFile spooled("xaf-bench-carrying");
  {
    BenchDatabase books;
    write_carrying_books(books.pool(), items / 2, 37500);
    auto lease = books.pool().acquire();
    xaf::XafExportRead read(lease);
    const auto head = xaf::gather_xaf_export_head(lease, "bench", 2025, *core::Date::from_ymd(2026, 1, 1));
    xaf::write_xaf_file(spooled.path(), [&](xaf::ByteSink& sink) { xaf::write_xaf_export(lease, "bench", head, sink); });
  }
  const auto file = core::whole_file(spooled.path());
  double import_peak = 0, before = 0;
  std::int64_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<BenchDatabase>();
    reset_peak_rss();
    before = status_mib("VmRSS:");
    state.ResumeTiming();
    const auto s = xaf::import_audit_file(db->pool(), file, "bench", "keep_existing");
    import_peak = std::max(import_peak, status_mib("VmHWM:"));
    lines = s.opening_balance_lines.value_or(0);
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.counters["opening_lines"] = static_cast<double>(lines);
  state.counters["rss_before_import_mib"] = before;
  state.counters["import_peak_rss_mib"] = import_peak;
}

}  // namespace

BENCHMARK(BM_JournalServiceOneTransaction)->Arg(10000)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportIntoEmptyCompany)->Arg(10000)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportAndBareSelect)
    ->Args({10000, 1})->Args({10000, 0})->Args({100000, 1})->Args({100000, 0})
    ->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SingleBookingBesideReplacingImport)
    ->Args({100000, 0})->Args({100000, 1})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ExportCarryingItems)
    ->Args({10000, 2025, 0})->Args({100000, 2025, 0})->Args({100000, 2022, 0})
    ->Args({100000, 2022, 1})->Args({100000, 2025, 1})
    ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ImportCarryingItems)->Arg(100000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
