// One account's figures, the year-end close and the peak memory of the
// heavy readers, on a million booking lines (2022-2025, the million-lines
// builder), through the real server and beside bare SQL of the same lines
// in the same run:
//  - carrying (no year has an opening): GET /ledger/balance of a busy
//    balance-sheet account up to period 6 of 2024 and of an account without
//    lines, the account's card of 2024 whole and its first page of 100,
//    against the bare SQL of that account's own lines (read by the line
//    index on company and account, each joined to its booking), the
//    carried years included (the balance: the lines of 2022-2023 and of 2024 up to period
//    6 summed; the card: the year's lines sorted, their count and the
//    carried sum);
//  - the peak memory (VmHWM, reset before each) of GET
//    /reports/trial-balance of 2025, of the report builder by account and
//    month over 2025, and of five trial balances at once;
//  - POST /yearend/:year/close of 2022, 2023, 2024 and 2025 in turn;
//  - closed (2024 opens with the close's opening): the same balance and
//    card figures again, against the bare SQL of the account's lines of
//    2024 alone.
// MORVINTA_BINARY runs another build's server under the same client (a
// before figure); MORVINTA_BENCH_DB copies a filled database (one filled by
// the server compared, so that its schema is that server's own);
// MORVINTA_BENCH_SAVE a path to copy the filled database to (with
// MORVINTA_BENCH_SAVE_ONLY it stops there); MORVINTA_BENCH_LINES the size.
// Numbers, not a gate.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/decimal.hpp"
#include "million_lines.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

constexpr const char* kBusy = "1005";   // a balance-sheet account on about one booking in ten
constexpr const char* kEmpty = "1099";  // a balance-sheet account without lines
constexpr int kYear = 2024;

// The account without lines, and the result and capital accounts the
// close books through.
void add_accounts(const fs::path& db_path) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(60000);
  db.exec(std::string("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
                      "VALUES ('default', '") + kEmpty + "', 'Leeg', 'Balance'), ('default', '99997', "
          "'Resultaat vorige boekjaren', 'Balance'), ('default', '99998', 'Resultaat lopend jaar', 'Balance')");
}

// The debit minus credit of the rows (side, amount), summed exactly.
core::Decimal sum_rows(SQLite::Statement& q) {
  core::Decimal sum;
  while (q.executeStep()) {
    const auto amount = core::Decimal::parse(q.getColumn(1).getString());
    if (q.getColumn(0).getString() == "Debit") {
      sum += amount;
    } else {
      sum -= amount;
    }
  }
  return sum;
}

struct Bare {
  SQLite::Database& db;

  // The account's posted lines of the years [first, last - 1] whole and of
  // `last` up to `period` (all of it when negative).
  core::Decimal balance(const char* account, int first, int last, int period) {
    SQLite::Statement q(db,
                        "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
                        "CROSS JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
                        "WHERE tl.company_id = 'default' AND tl.account_id = ?1 AND t.is_posted = 1 AND "
                        "(t.fiscal_year BETWEEN ?2 AND ?3 - 1 OR (t.fiscal_year = ?3 AND (?4 < 0 OR "
                        "t.period_number <= ?4)))");
    q.bind(1, account);
    q.bind(2, first);
    q.bind(3, last);
    q.bind(4, period);
    return sum_rows(q);
  }

  // The card of the year: its lines in date order (a page of them), their
  // count, and the sum carried from [first, year - 1] (none when first is
  // the year).
  void card(const char* account, int first, int year, std::int64_t limit) {
    SQLite::Statement rows(db,
                           "SELECT tl.*, t.journal_id, t.date as tx_date, t.description as tx_desc FROM "
                           "transaction_lines tl CROSS JOIN transactions t ON tl.company_id = t.company_id AND "
                           "tl.transaction_id = t.id WHERE tl.company_id = 'default' AND tl.account_id = ?1 AND "
                           "t.fiscal_year = ?2 AND t.is_posted = 1 ORDER BY t.date, t.id, tl.line_nr LIMIT ?3");
    rows.bind(1, account);
    rows.bind(2, year);
    rows.bind(3, limit);
    while (rows.executeStep()) {
    }
    SQLite::Statement count(db,
                            "SELECT COUNT(*) FROM transaction_lines tl CROSS JOIN transactions t ON tl.company_id = "
                            "t.company_id AND tl.transaction_id = t.id WHERE tl.company_id = 'default' AND "
                            "tl.account_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1");
    count.bind(1, account);
    count.bind(2, year);
    count.executeStep();
    if (first < year) carried(account, first, year);
  }

  // The sum the card carries into `year`: the lines of [first, year - 1].
  core::Decimal carried(const char* account, int first, int year) {
    SQLite::Statement q(db,
                        "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
                        "CROSS JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
                        "WHERE tl.company_id = 'default' AND tl.account_id = ?1 AND t.is_posted = 1 AND "
                        "t.fiscal_year BETWEEN ?2 AND ?3 - 1");
    q.bind(1, account);
    q.bind(2, first);
    q.bind(3, year);
    return sum_rows(q);
  }
};

struct Figure {
  std::string name;
  double server_s = 0;
  double bare_s = 0;
};

void print(const std::vector<Figure>& figures, double http_floor) {
  std::printf("\n%-52s %10s %10s %9s %7s %7s\n", "(medians of 7)", "server ms", "less HTTP", "bare ms", "ratio",
              "less");
  for (const auto& f : figures) {
    if (f.server_s == 0) {
      std::printf("%-52s %10s %10s %9.2f\n", f.name.c_str(), "", "", 1000 * f.bare_s);
      continue;
    }
    std::printf("%-52s %10.2f %10.2f %9.2f %7.2f %7.2f\n", f.name.c_str(), 1000 * f.server_s,
                1000 * (f.server_s - http_floor), 1000 * f.bare_s, f.server_s / f.bare_s,
                (f.server_s - http_floor) / f.bare_s);
  }
  std::printf("(HTTP floor, GET /auth/me: %.2f ms)\n", 1000 * http_floor);
}

std::pair<double, int> post(const bench::ServerProcess& server, const std::string& path, const std::string& session,
                            const std::string& json = "{}") {
  return bench::timed_request(server.url(path), session, "POST", json);
}

}  // namespace

int main(int, char** argv) {
  const std::int64_t lines = bench::lines_to_fill();
  const fs::path dir = bench::make_temp_dir("morvinta-balances");
  const fs::path db = dir / "morvinta.db";
  const auto binary = bench::server_binary(argv[0]);
  bench::make_million_lines_database(binary, dir, db, lines);
  add_accounts(db);
  { bench::ServerProcess migrate(binary, dir, db); }  // the schema of this build, statistics taken
  if (const char* save = std::getenv("MORVINTA_BENCH_SAVE")) {
    // A filled database for later runs (MORVINTA_BENCH_DB), before any close.
    fs::copy_file(db, save, fs::copy_options::overwrite_existing);
    std::printf("saved the filled database to %s\n", save);
    if (std::getenv("MORVINTA_BENCH_SAVE_ONLY") != nullptr) return 0;
  }

  bench::ServerProcess server(binary, dir, db);
  const auto session = bench::add_admin_session(db);
  SQLite::Database bare_db(db.string(), SQLite::OPEN_READONLY);
  Bare bare{bare_db};
  const double http_floor = bench::median_request_seconds(7, server.url("/api/v1/auth/me"), session);
  const auto get = [&](const std::string& path) { return bench::median_request_seconds(7, server.url(path), session); };
  const std::string y = std::to_string(kYear);
  const std::string balance = "/api/v1/ledger/balance?id=" + std::string(kBusy) + "&fiscal_year=" + y +
                              "&up_to_period=6";
  const std::string empty = "/api/v1/ledger/balance?id=" + std::string(kEmpty) + "&fiscal_year=" + y;
  const std::string card = "/api/v1/ledger/entries?id=" + std::string(kBusy) + "&fiscal_year=" + y;
  const auto card_lines = [&] {
    SQLite::Statement q(bare_db,
                        "SELECT COUNT(*) FROM transaction_lines tl JOIN transactions t ON t.company_id = "
                        "tl.company_id AND t.id = tl.transaction_id WHERE tl.company_id = 'default' AND "
                        "tl.account_id = ?1 AND t.fiscal_year = ?2");
    q.bind(1, kBusy);
    q.bind(2, kYear);
    q.executeStep();
    return q.getColumn(0).getInt64();
  };
  const std::int64_t whole = card_lines() + 10;

  const auto account_figures = [&](const char* state, int first) {
    std::vector<Figure> out;
    out.push_back({std::string("balance to period 6, ") + state, get(balance),
                   bench::median_seconds(7, [&] { bare.balance(kBusy, first, kYear, 6); })});
    out.push_back({std::string("balance of an account without lines, ") + state, get(empty),
                   bench::median_seconds(7, [&] { bare.balance(kEmpty, first, kYear, -1); })});
    out.push_back({std::string("card, all lines, ") + state, get(card + "&per_page=" + std::to_string(whole)),
                   bench::median_seconds(7, [&] { bare.card(kBusy, first, kYear, whole); })});
    out.push_back({std::string("card, first page of 100, ") + state, get(card + "&per_page=100"),
                   bench::median_seconds(7, [&] { bare.card(kBusy, first, kYear, 100); })});
    if (first < kYear) {
      out.push_back({std::string("(the carried sum alone, bare) ") + state, 0,
                     bench::median_seconds(7, [&] { bare.carried(kBusy, first, kYear); })});
    }
    return out;
  };

  std::printf("lines of account %s in %d: %lld\n", kBusy, kYear, static_cast<long long>(whole - 10));
  auto figures = account_figures("carrying", bench::kFirstYear);

  // Peak memory of the heavy readers, each from the server's resident
  // memory just before it (the high-water mark reset), after a pause in
  // which the allocator hands back what the reader before it freed.
  const std::string trial = "/api/v1/reports/trial-balance?fiscal_year=2025";
  const std::string builder =
      R"({"config":{"rows":{"type":"account"},"columns":{"type":"period","granularity":"month"},)"
      R"("filter":{"date_range":{"from":"2025-01-01","to":"2025-12-31"}}}})";
  const auto peak = [&](const char* name, const std::function<void()>& read) {
    std::vector<double> peaks, before;
    for (int round = 0; round < 3; ++round) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      before.push_back(static_cast<double>(server.rss_kib()) / 1024.0);
      server.reset_peak_rss();
      const auto start = std::chrono::steady_clock::now();
      read();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      peaks.push_back(static_cast<double>(server.peak_rss_kib()) / 1024.0);
      std::printf("  %s: %.3f s, resident before %.1f MiB, peak %.1f MiB\n", name, seconds, before.back(),
                  peaks.back());
    }
    std::sort(peaks.begin(), peaks.end());
    std::sort(before.begin(), before.end());
    std::printf("%-40s peak %.1f MiB (median of 3; resident before %.1f MiB)\n", name, peaks[1], before[1]);
  };
  const auto expect = [](const std::pair<double, int>& answer, const std::string& what) {
    if (answer.second != 200) throw std::runtime_error(what + " answered " + std::to_string(answer.second));
    return answer.first;
  };
  std::printf("\npeak memory of the readers (VmHWM):\n");
  get(trial);
  peak("GET /reports/trial-balance 2025", [&] { expect(bench::timed_request(server.url(trial), session), trial); });
  peak("report builder, 2025 by month", [&] {
    expect(post(server, "/api/v1/custom-reports/preview", session, builder), "preview");
  });
  peak("five trial balances at once", [&] {
    std::vector<std::thread> clients;
    for (int c = 0; c < 5; ++c) {
      clients.emplace_back([&] { bench::timed_request(server.url(trial), session); });
    }
    for (auto& t : clients) t.join();
  });

  std::printf("\nPOST /yearend/:year/close in turn:\n");
  for (int year = bench::kFirstYear; year < bench::kFirstYear + bench::kYears; ++year) {
    const double s = expect(post(server, "/api/v1/yearend/" + std::to_string(year) + "/close", session),
                            "close " + std::to_string(year));
    std::printf("  close %d: %.3f s\n", year, s);
  }

  auto closed = account_figures("closed", kYear);
  figures.insert(figures.end(), closed.begin(), closed.end());
  print(figures, http_floor);
  bench::remove_unless_kept(dir, db);
  return 0;
}
