// The start of the server on a million booking lines: the seconds from the
// process start to the line that says it listens, for the first start on
// the filled database and for the starts after it, beside the bare scan of
// every line for an account outside the chart (what a start once ran
// every time) in the same run. Numbers, not a gate.
// MORVINTA_BENCH_LINES sets the number of lines (default 1,000,000),
// MORVINTA_BENCH_STARTS the number of later starts (default 5),
// MORVINTA_BENCH_DB a filled database to copy instead of filling one (for
// a start of one release on the books of another).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "million_lines.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The search over all lines for one whose account the chart lacks.
double bare_scan_seconds(const fs::path& db_path) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    SQLite::Statement q(db,
                        "SELECT tl.company_id, tl.transaction_id, tl.line_nr, tl.account_id FROM transaction_lines tl "
                        "WHERE tl.company_id IN (SELECT id FROM companies) AND NOT EXISTS (SELECT 1 FROM "
                        "ledger_accounts la WHERE la.company_id = tl.company_id AND la.id = tl.account_id) "
                        "ORDER BY tl.company_id, tl.transaction_id, tl.line_nr");
    while (q.executeStep()) {
    }
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return median(times);
}

}  // namespace

int main(int, char** argv) {
  const std::int64_t lines = bench::lines_to_fill();
  const char* starts_set = std::getenv("MORVINTA_BENCH_STARTS");
  const int starts = std::max(1, starts_set != nullptr ? std::atoi(starts_set) : 5);
  const fs::path dir = bench::make_temp_dir("morvinta-startup");
  const fs::path db = dir / "morvinta.db";
  const auto binary = bench::server_binary(argv[0]);
  bench::make_million_lines_database(binary, dir, db, lines);

  const double first = bench::ServerProcess(binary, dir, db).start_seconds();
  std::vector<double> later;
  for (int i = 0; i < starts; ++i) later.push_back(bench::ServerProcess(binary, dir, db).start_seconds());
  const double scan = bare_scan_seconds(db);

  std::printf("\n%-44s %10s\n", "figure", "seconds");
  std::printf("%-44s %10.3f\n", "first start on the filled lines", first);
  for (std::size_t i = 0; i < later.size(); ++i) {
    std::printf("%-44s %10.3f\n", ("  start " + std::to_string(i + 2)).c_str(), later[i]);
  }
  const double later_median = median(later);
  std::printf("%-44s %10.3f %s\n", "later start (median)", later_median,
              later_median <= 0.5 ? "(goal 0.5 s met)" : "(goal 0.5 s NOT MET)");
  std::printf("%-44s %10.3f\n", "bare scan of every line for the chart", scan);
  bench::remove_unless_kept(dir, db);
  return 0;
}
