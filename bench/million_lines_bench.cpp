// The server over a million booking lines, beside the bare SQL of the same
// answers in the same run: the transaction list filtered by year and
// period, the year-end status, and a second start-up against the bare
// integrity-report queries. Numbers, not a gate. MORVINTA_BENCH_LINES sets
// the number of lines (default 1,000,000).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "bare_booking.hpp"
#include "server_process.hpp"
#include "storage-sqlite/decimal_sum.hpp"
#include "storage-sqlite/integrity.hpp"
#include "storage-sqlite/pool.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

constexpr int kLinesPerBooking = 4;
constexpr int kFirstYear = 2022;
constexpr int kYears = 4;

// Seconds per run: the median of `runs`.
double median_seconds(int runs, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// curl's own request time of `runs` requests, the median: the time of
// starting curl itself stays out.
double median_request_seconds(int runs, const std::string& url, const std::string& session) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto [seconds, status] = bench::timed_request(url, session);
    if (status != 200) throw std::runtime_error(url + " answered " + std::to_string(status));
    times.push_back(seconds);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Bookings of company "default" over four years, four lines each, straight
// into the tables in one transaction.
void fill(const fs::path& db_path, std::int64_t lines) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  bench::apply_server_pragmas(db);
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
          "VALUES ('default', 'MEMO', 'Memoriaal', 'Memorial')");
  SQLite::Statement account(db, "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
                                "VALUES ('default', ?1, ?2, ?3)");
  for (int a = 0; a < 40; ++a) {
    account.bind(1, std::to_string(a < 20 ? 1000 + a : 4000 + a));
    account.bind(2, "Rekening " + std::to_string(a));
    account.bind(3, a < 20 ? "Balance" : "ProfitLoss");
    account.exec();
    account.reset();
  }
  SQLite::Statement header(db,
                           "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                           "fiscal_year, date, currency) VALUES ('default', ?1, 'MEMO', ?2, ?3, ?4, ?5, 'EUR')");
  SQLite::Statement line(db,
                         "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                         "effective_date, description, amount, debit_credit) VALUES ('default', ?1, ?2, ?3, ?4, ?5, "
                         "?6, ?7)");
  const std::int64_t bookings = lines / kLinesPerBooking;
  for (std::int64_t id = 1; id <= bookings; ++id) {
    const int year = kFirstYear + static_cast<int>(id % kYears);
    const int month = static_cast<int>(id / kYears % 12) + 1;
    char date[11];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, static_cast<int>(id % 28) + 1);
    const std::string description = "Boeking " + std::to_string(id);
    header.bind(1, id);
    header.bind(2, description);
    header.bind(3, month);
    header.bind(4, year);
    header.bind(5, date);
    header.exec();
    header.reset();
    const std::string amount = std::to_string(10 + id % 990) + "." + std::to_string(10 + id % 90);
    for (int nr = 1; nr <= kLinesPerBooking; ++nr) {
      const int a = static_cast<int>((id + nr) % 20);
      line.bind(1, id);
      line.bind(2, nr);
      line.bind(3, std::to_string(nr % 2 == 1 ? 4020 + a : 1000 + a));
      line.bind(4, date);
      line.bind(5, description);
      line.bind(6, amount);
      line.bind(7, nr % 2 == 1 ? "Debit" : "Credit");
      line.exec();
      line.reset();
    }
  }
  SQLite::Statement sequence(db, "INSERT OR REPLACE INTO sequences (company_id, name, value) "
                                 "VALUES ('default', 'transaction_id', ?1)");
  sequence.bind(1, bookings);
  sequence.exec();
  tx.commit();
}

}  // namespace

int main(int, char** argv) {
  const std::int64_t lines = std::getenv("MORVINTA_BENCH_LINES") ? std::atoll(std::getenv("MORVINTA_BENCH_LINES"))
                                                                 : 1'000'000;
  std::string pattern = (fs::temp_directory_path() / "morvinta-million-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  const fs::path db = dir / "morvinta.db";
  const auto binary = bench::server_binary(argv[0]);
  if (const char* filled = std::getenv("MORVINTA_BENCH_DB")) {
    fs::copy_file(filled, db);
  } else {
    double first_start = 0;
    { first_start = bench::ServerProcess(binary, dir, db).start_seconds(); }  // schema and seeds
    const auto fill_start = std::chrono::steady_clock::now();
    fill(db, lines);
    std::printf("filled %lld lines in %.1f s (an empty database started in %.3f s)\n", static_cast<long long>(lines),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - fill_start).count(), first_start);
  }
  { std::printf("first start on these lines: %.3f s\n", bench::ServerProcess(binary, dir, db).start_seconds()); }

  // The bare integrity-report queries, on a pool of its own.
  double integrity = 0;
  {
    auto pool = storage::Pool::connect("sqlite:" + db.string());
    integrity = median_seconds(3, [&] {
      storage::check_tenant_triggers(*pool);
      storage::check_company_integrity(*pool);
    });
  }

  bench::ServerProcess server(binary, dir, db);
  const double restart = server.start_seconds();
  const auto session = bench::add_admin_session(db);

  SQLite::Database bare(db.string(), SQLite::OPEN_READONLY);
  storage::register_decimal_sum(bare.getHandle());
  const auto bare_run = [&](const std::string& sql, std::vector<std::int64_t> params) {
    SQLite::Statement q(bare, sql);
    for (std::size_t i = 0; i < params.size(); ++i) q.bind(static_cast<int>(i + 1), params[i]);
    while (q.executeStep()) {
    }
  };

  // The list, filtered by year and period: the count, the page, its lines.
  const double list_http =
      median_request_seconds(7, server.url("/api/v1/transactions?fiscal_year=2024&period_number=6"), session);
  const double list_bare = median_seconds(7, [&] {
    bare_run("SELECT COUNT(*) FROM transactions WHERE company_id = 'default' AND fiscal_year = ?1 AND period_number = ?2",
             {2024, 6});
    bare_run("SELECT * FROM transaction_lines WHERE company_id = 'default' AND transaction_id IN (SELECT id FROM "
             "transactions WHERE company_id = 'default' AND fiscal_year = ?1 AND period_number = ?2 ORDER BY id DESC "
             "LIMIT 50)",
             {2024, 6});
  });
  // curl's own time of a request with no work behind it: what HTTP adds.
  const double http_floor = median_request_seconds(7, server.url("/api/v1/auth/me"), session);

  const double status_http = median_request_seconds(3, server.url("/api/v1/yearend/status"), session);
  const double status_bare = median_seconds(3, [&] {
    bare_run("SELECT DISTINCT fiscal_year FROM transactions WHERE company_id = 'default'", {});
    // The lines of the year's bookings (by the period index), summed per
    // profit-and-loss account and year; the accounts read once.
    bare_run("SELECT t.fiscal_year, tl.account_id, decimal_sum(CASE WHEN tl.debit_credit = 'Credit' THEN "
             "COALESCE(tl.base_amount, tl.amount) END), decimal_sum(CASE WHEN tl.debit_credit = 'Debit' THEN "
             "COALESCE(tl.base_amount, tl.amount) END) FROM transactions t CROSS JOIN transaction_lines tl ON "
             "tl.company_id = t.company_id AND tl.transaction_id = t.id WHERE t.company_id = 'default' AND "
             "t.is_posted = 1 AND tl.account_id IN (SELECT id FROM ledger_accounts WHERE company_id = 'default' AND "
             "account_type = 'ProfitLoss') GROUP BY t.fiscal_year, tl.account_id",
             {});
  });

  std::printf("\n%-52s %10s %10s %7s %s\n", "figure (median)", "server s", "bare s", "ratio", "goal");
  const auto row = [](const char* name, double server_s, double bare_s, double goal) {
    std::printf("%-52s %10.4f %10.4f %7.2f %.1f %s\n", name, server_s, bare_s, server_s / bare_s, goal,
                server_s / bare_s <= goal ? "met" : "NOT MET");
  };
  row("GET /transactions?fiscal_year&period_number", list_http, list_bare, 2.0);
  row("  the same less HTTP (GET /auth/me)", list_http - http_floor, list_bare, 2.0);
  row("GET /yearend/status", status_http, status_bare, 2.0);
  row("second start-up (to listening)", restart, integrity, 2.0);
  std::printf("second start-up %.3f s (goal: within 0.5 s, or 2 x the integrity queries)\n", restart);
  if (std::getenv("MORVINTA_BENCH_KEEP") != nullptr) {
    std::printf("kept: %s\n", db.string().c_str());
    return 0;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
