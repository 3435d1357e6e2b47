// Two ways a write can go wrong without an error, through the real server.
// First the duplicate check of POST /api/v1/journals/book on a database
// that started empty and never had its statistics taken at start-up: the
// server keeps running while the bookings of one account within a few days
// grow to 500, 2,000 and 4,000, and at each size single bookings are timed
// with the check (a new booking, and one that looks like an earlier one)
// beside the same booking with force=true and beside the check's own SQL on
// a bare connection, with an empty page cache and with a warm one. Then the audit rows of bookings: 16 wrk connections
// book for MORVINTA_BENCH_SECONDS (default 10); when wrk ends the bookings
// and their audit rows are counted on a read-only connection, the server
// gets SIGTERM at once, and they are counted again once it has ended.
// Numbers, not a gate.
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "booking_requests.hpp"
#include "modules/journal/duplicate_check.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

// The window every booking of the first part falls in: five days, so that a
// booking on its middle day compares against all of them.
constexpr const char* kFirstDay = "2025-03-12";
constexpr int kDays = 5;
constexpr const char* kMiddleDay = "2025-03-14";
constexpr int kRequestsPerStep = 5;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::int64_t count(SQLite::Database& db, const std::string& sql) {
  SQLite::Statement q(db, sql);
  q.executeStep();
  return q.getColumn(0).getInt64();
}

std::int64_t bookings_of_window(SQLite::Database& db) {
  return count(db,
               "SELECT COUNT(*) FROM transactions WHERE company_id = 'default' AND date BETWEEN '2025-03-11' AND "
               "'2025-03-17'");
}

// What the planner knows of the date index the check reads through.
std::string date_index_statistics(SQLite::Database& db) {
  if (!db.tableExists("sqlite_stat1")) return "no sqlite_stat1";
  SQLite::Statement q(db, "SELECT stat FROM sqlite_stat1 WHERE idx = 'idx_transactions_date'");
  if (!q.executeStep()) return "none";
  std::string stat = q.getColumn(0).getString();
  return "sqlite_stat1 \x27" + stat + "\x27";
}

// The check's own read for a booking of `amount` on account 4000 on the
// middle day: seconds, the median of five runs.
double check_seconds(SQLite::Database& db, const std::string& amount) {
  const auto start = std::chrono::steady_clock::now();
  SQLite::Statement q(db, journal::kDuplicateCandidatesSql);
  q.bind(1, "default");
  q.bind(2, "2025-03-11");
  q.bind(3, "2025-03-17");
  q.bind(4, "4000");
  q.bind(5, amount);
  while (q.executeStep()) {
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// On `warm`, whose page cache holds what the run before read.
double warm_check_seconds(SQLite::Database& warm, const std::string& amount) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) times.push_back(check_seconds(warm, amount));
  return median(times);
}

// On a connection of its own each run (the schema read beforehand), whose
// page cache starts empty, as a pooled connection's does after any other
// connection has committed (WAL): what the server's check reads.
double cold_check_seconds(const fs::path& db_path, const std::string& amount) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    SQLite::Database cold(db_path.string(), SQLite::OPEN_READONLY);
    cold.exec("SELECT 1 FROM transactions LIMIT 0");
    times.push_back(check_seconds(cold, amount));
  }
  return median(times);
}

// The server on a fresh database in a temporary folder of its own, an
// administrator's session, and a read-only connection to the same file,
// opened before any load (so that counting takes no time to open it) and
// still reading once the server has ended. The folder goes with it.
struct FreshServer {
  struct Folder {
    fs::path path;
    ~Folder() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } dir;
  fs::path db_path;
  bench::ServerProcess server;
  std::string session;
  SQLite::Database db;

  FreshServer(const fs::path& binary, const std::string& stem)
      : dir{bench::make_temp_dir(stem)},
        db_path(dir.path / "morvinta.db"),
        server(binary, dir.path, db_path),
        session(bench::add_admin_session(db_path)),
        db(db_path.string(), SQLite::OPEN_READONLY) {
    db.setBusyTimeout(10000);
  }
};

void duplicate_check_figures(const fs::path& binary) {
  FreshServer fresh(binary, "morvinta-write-safety");
  auto& server = fresh.server;
  const auto& session = fresh.session;
  auto& db = fresh.db;
  const auto& db_path = fresh.db_path;

  const auto post = [&](const std::string& path, const std::string& body) {
    const auto [seconds, status] = bench::timed_request(server.url(path), session, "POST", body);
    if (status != 200) throw std::runtime_error(path + " answered " + std::to_string(status));
    return seconds;
  };

  std::printf("Duplicate check, one server from an empty database (no restart); bookings of account 4000 "
              "from %s, %d days; medians of %d requests, curl's own times\n\n",
              kFirstDay, kDays, kRequestsPerStep);
  std::printf("%10s %14s %9s %14s %9s %14s %12s %12s  %s\n", "bookings", "new, checked", "booked", "look-alike",
              "warned", "force=true", "bare, cold", "bare, warm", "statistics of idx_transactions_date");
  int made = 0;  // requests that each needed an amount of its own
  for (const int step : {500, 2'000, 4'000}) {
    // Up to the step's size through the batch route, 500 rows a request.
    for (std::int64_t have = bookings_of_window(db); have < step; have = bookings_of_window(db)) {
      const int rows = static_cast<int>(std::min<std::int64_t>(500, step - have));
      post("/api/v1/journals/book-batch", bench::batch_body(rows, kFirstDay, kDays).dump());
      if (bookings_of_window(db) == have) throw std::runtime_error("book-batch stored nothing");
    }
    const std::int64_t before = bookings_of_window(db);

    // In turn, so that each kind meets the same load: a new booking with
    // the check (an amount of its own), one of the batch's amounts with
    // the check (answered with a warning), and a new one without.
    std::vector<double> checked, alike, forced;
    std::int64_t booked = 0;
    std::int64_t warned = 0;
    const auto new_booking = [&] {
      ++made;
      return bench::booking_body(kMiddleDay, std::to_string(5000 + made) + ".37", "Inkoop " + std::to_string(made))
          .dump();
    };
    for (int i = 0; i < kRequestsPerStep; ++i) {
      std::int64_t n = bookings_of_window(db);
      checked.push_back(post("/api/v1/journals/book", new_booking()));
      booked += bookings_of_window(db) - n;
      n = bookings_of_window(db);
      alike.push_back(post("/api/v1/journals/book", bench::booking_body(kMiddleDay, "10.00", "Bench row").dump()));
      warned += bookings_of_window(db) == n ? 1 : 0;
      forced.push_back(post("/api/v1/journals/book?force=true", new_booking()));
    }
    const double warm = warm_check_seconds(db, "4999.99");  // an amount no booking has
    const double cold = cold_check_seconds(db_path, "4999.99");
    std::printf("%10lld %11.1f ms %5lld/%-3d %11.1f ms %5lld/%-3d %11.1f ms %9.2f ms %9.2f ms  %s\n",
                static_cast<long long>(before), 1000 * median(checked), static_cast<long long>(booked),
                kRequestsPerStep, 1000 * median(alike), static_cast<long long>(warned), kRequestsPerStep,
                1000 * median(forced), 1000 * cold, 1000 * warm, date_index_statistics(db).c_str());
  }
}

void audit_row_figures(const fs::path& binary, int seconds) {
  FreshServer fresh(binary, "morvinta-write-safety-audit");
  auto& server = fresh.server;
  const auto& session = fresh.session;
  auto& db = fresh.db;
  const fs::path& dir = fresh.dir.path;
  const auto bookings = [&] { return count(db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'default'"); };
  const auto audit_rows = [&] {
    return count(db,
                 "SELECT COUNT(*) FROM audit_log WHERE company_id = 'default' AND entity_type = 'journals' AND "
                 "entity_id = 'book'");
  };

  const auto script = bench::wrk_script(dir, "book", "POST",
                                        bench::booking_body("2025-05-05", "12.50", "Bench load").dump(), session);
  const auto report =
      bench::wrk_run(server.url("/api/v1/journals/book?force=true"), 16, seconds, session, script);
  const auto load_end = std::chrono::steady_clock::now();
  const std::int64_t stored = bookings();
  const std::int64_t audited = audit_rows();
  const double counted_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - load_end).count();

  const auto stop_start = std::chrono::steady_clock::now();
  const int status = server.stop();
  const double stop_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - stop_start).count();
  const std::int64_t stored_after = bookings();
  const std::int64_t audited_after = audit_rows();

  std::printf("\nAudit rows of POST /api/v1/journals/book?force=true, 16 connections, %d s; counted %.1f ms after "
              "wrk ended, then SIGTERM\n\n",
              seconds, counted_ms);
  std::printf("%-46s %10lld (%.0f/s)\n", "bookings answered 2xx (wrk)",
              static_cast<long long>(report.requests - report.non_2xx), report.rate);
  if (report.non_2xx > 0) {
    std::printf("%-46s %10lld\n", "answered otherwise (wrk)", static_cast<long long>(report.non_2xx));
  }
  std::printf("%-46s %10lld\n", "bookings stored, right after the load", static_cast<long long>(stored));
  std::printf("%-46s %10lld\n", "audit rows of bookings, right after the load", static_cast<long long>(audited));
  std::printf("%-46s %10lld\n", "  missing then", static_cast<long long>(stored - audited));
  std::printf("%-46s %10lld\n", "bookings stored, after the stop", static_cast<long long>(stored_after));
  std::printf("%-46s %10lld\n", "audit rows of bookings, after the stop", static_cast<long long>(audited_after));
  std::printf("%-46s %10lld\n", "rows missing after the stop", static_cast<long long>(stored_after - audited_after));
  std::printf("%-46s %10.2f s, %s %d\n", "SIGTERM to the end of the process", stop_s,
              WIFEXITED(status) ? "exit status" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));

  // wrk's socket errors (timeouts) and the server's complaints about audit
  // rows, when there are any.
  const auto print_lines_with = [](const std::string& text, const std::string& needle, const char* from) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.find(needle) != std::string::npos) std::printf("%s: %s\n", from, line.c_str());
    }
  };
  print_lines_with(report.text, "Socket errors", "wrk");
  print_lines_with(bench::read_text(dir / "morvinta.log"), "audit rows", "server log");
}

}  // namespace

int main(int, char** argv) {
  const int seconds = std::getenv("MORVINTA_BENCH_SECONDS") ? std::atoi(std::getenv("MORVINTA_BENCH_SECONDS")) : 10;
  const auto binary = bench::server_binary(argv[0]);
  duplicate_check_figures(binary);
  audit_row_figures(binary, seconds);
  return 0;
}
