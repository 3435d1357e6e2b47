// The accountant package of one year of 100,000 and 300,000 bookings (two
// lines each): its peak resident memory above what was resident before,
// beside the XAF export alone into a file (what the audit file itself
// costs) and beside the package made as it was before, the audit file held
// whole in memory and handed to the archive as bytes (the baseline). Each
// runs once on a database built once per size. Numbers, not a gate.
//
// Measured on the test build (8 cores, load about 50), peak above before:
//   bookings   xaf export alone   package   package, xaf in memory (before)
//   100,000          14.6 MiB     12.3 MiB        166.3 MiB
//   300,000          37.7 MiB     37.8 MiB        476.6 MiB
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "bench_database.hpp"
#include "process_memory.hpp"
#include "core/dates.hpp"
#include "core/temp_file.hpp"
#include "modules/companies/accountant_package.hpp"
#include "modules/companies/archive.hpp"
#include "modules/xaf/export.hpp"
#include "modules/xaf/writer.hpp"
#include "storage-sqlite/period_repo.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

constexpr std::int32_t kYear = 2025;

// Bookings of company "bench" in one year, straight into the tables.
void fill(storage::Pool& pool, std::int64_t bookings) {
  storage::ensure_fiscal_periods(pool, "bench", kYear);
  auto lease = pool.acquire();
  SQLite::Database& db = lease.db();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('bench', 'MEMO', 'Memoriaal', "
          "'Memorial')");
  db.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
          "('bench', '1100', 'Debiteuren', 'Balance'), ('bench', '8000', 'Omzet', 'ProfitLoss')");
  SQLite::Statement header(db,
                           "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                           "fiscal_year, date, currency) VALUES ('bench', ?1, 'MEMO', ?2, ?3, 2025, ?4, 'EUR')");
  SQLite::Statement line(db,
                         "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                         "effective_date, description, amount, debit_credit) VALUES ('bench', ?1, ?2, ?3, ?4, ?5, "
                         "?6, ?7)");
  for (std::int64_t n = 1; n <= bookings; ++n) {
    const unsigned month = static_cast<unsigned>(n % 12 + 1);
    const std::string date = core::Date::from_ymd(kYear, month, static_cast<unsigned>(n % 28 + 1))->to_string();
    const std::string description = "Verkoopfactuur " + std::to_string(n);
    const std::string amount = std::to_string(100 + n % 5000) + ".50";
    header.bind(1, n);
    header.bind(2, description);
    header.bind(3, static_cast<int>(month));
    header.bind(4, date);
    header.exec();
    header.reset();
    for (int nr = 1; nr <= 2; ++nr) {
      line.bind(1, n);
      line.bind(2, nr);
      line.bind(3, nr == 1 ? "1100" : "8000");
      line.bind(4, date);
      line.bind(5, description);
      line.bind(6, amount);
      line.bind(7, nr == 1 ? "Debit" : "Credit");
      line.exec();
      line.reset();
    }
  }
  tx.commit();
}

// One database per size, kept for the whole run.
storage::Pool& books_of(std::int64_t bookings) {
  static std::map<std::int64_t, std::unique_ptr<bench::BenchDatabase>> built;
  auto& db = built[bookings];
  if (!db) {
    db = std::make_unique<bench::BenchDatabase>();
    fill(db->pool(), bookings);
  }
  return db->pool();
}

xaf::XafExportFile head_of(storage::Lease& lease) {
  return xaf::gather_xaf_export_head(lease, "bench", kYear, *core::Date::from_ymd(kYear + 1, 1, 1));
}

enum Way : std::int64_t { kExportAlone = 0, kPackage = 1, kPackageHeldInMemory = 2 };

std::uint64_t make(storage::Pool& pool, Way way) {
  if (way == kPackage) {
    const auto package = companies::build_accountant_package(pool, "bench", kYear, false);
    return fs::file_size(package.file->path());
  }
  auto lease = pool.acquire();
  SQLite::Transaction read(lease.db());
  const auto head = head_of(lease);
  if (way == kExportAlone) {
    core::TempFile file("xaf-bench");
    xaf::write_xaf_file(file.path(), [&](xaf::ByteSink& sink) { xaf::write_xaf_export(lease, "bench", head, sink); });
    return fs::file_size(file.path());
  }
  companies::ArchiveBuilder archive;
  xaf::StringSink sink;
  xaf::write_xaf_export(lease, "bench", head, sink);
  archive.add_bytes("xaf-2025.xml", std::move(sink.bytes));
  const auto file = archive.finish();
  return fs::file_size(file->path());
}

void BM_AccountantPackageMemory(benchmark::State& state) {
  const auto bookings = state.range(0);
  const auto way = static_cast<Way>(state.range(1));
  auto& pool = books_of(bookings);
  double before = 0, peak = 0;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bench::reset_peak_rss();
    before = bench::status_mib("VmRSS:");
    bytes = make(pool, way);
    peak = bench::high_water_mib();
  }
  state.counters["rss_before_mib"] = before;
  state.counters["peak_above_before_mib"] = peak - before;
  state.counters["file_mib"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.SetLabel(way == kExportAlone ? "xaf export alone" : way == kPackage ? "package" : "package, xaf in memory");
}

}  // namespace

BENCHMARK(BM_AccountantPackageMemory)
    ->ArgsProduct({{100000, 300000}, {kExportAlone, kPackage, kPackageHeldInMemory}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
