// The report builder through the real server on a million booking lines
// (2022-2025, the million-lines builder, no year closed, a few bookings
// dated outside their own fiscal year): POST /custom-reports/preview by
// account and month, debit_minus_credit, over calendar 2024 and over a
// year's turn (July 2024 - June 2025), each beside the bare SQL of the same
// lines in the same run:
//  - "span": the lines dated in the span, joined to their bookings and
//    summed per account and month;
//  - "carried": those and every balance-sheet line before the span, which
//    the balances at each month's end carry (the books hold no opening).
// Then a set of other definitions (quarters, years, a total, comparisons,
// account groups, journals, other measures, spans across both turns), each
// answer written to MORVINTA_BENCH_OUT (a folder) when set, so that the
// answers of two builds can be compared byte for byte.
// MORVINTA_BINARY picks the server; MORVINTA_BENCH_DB copies a filled
// database (fill one with the oldest build compared, MORVINTA_BENCH_SAVE,
// and let each server migrate its copy); MORVINTA_BENCH_RUNS the timed
// previews per span (default 5, the median). Numbers, not a gate.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/child_process.hpp"
#include "million_lines.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

// Bookings dated outside their fiscal year, as an earlier build could leave
// them: a 2023 booking dated in 2024, a 2024 one dated in 2023 and in 2025,
// a 2025 one dated in 2024; each a result line against a balance line.
void add_lines_outside_their_year(const fs::path& db_path) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(60000);
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement header(db,
                           "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                           "fiscal_year, date, currency) VALUES ('default', ?1, 'MEMO', 'Buiten het jaar', ?2, ?3, "
                           "?4, 'EUR')");
  SQLite::Statement line(db,
                         "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                         "effective_date, description, amount, debit_credit) VALUES ('default', ?1, ?2, ?3, ?4, "
                         "'Buiten het jaar', ?5, ?6)");
  struct Late {
    int year, period;
    const char* date;
  };
  const Late late[] = {{2023, 12, "2024-01-15"}, {2024, 1, "2023-12-20"}, {2024, 12, "2025-01-10"},
                       {2024, 12, "2025-07-02"}, {2025, 1, "2024-12-30"}, {2025, 12, "2026-01-05"},
                       {2022, 12, "2023-03-31"}, {2024, 6, "2024-06-15"}};
  std::int64_t id = 5'000'000;
  for (const auto& l : late) {
    for (int n = 0; n < 5; ++n, ++id) {
      header.bind(1, id);
      header.bind(2, l.period);
      header.bind(3, l.year);
      header.bind(4, l.date);
      header.exec();
      header.reset();
      const std::string amount = std::to_string(100 + id % 400) + ".25";
      for (int nr = 1; nr <= 2; ++nr) {
        line.bind(1, id);
        line.bind(2, nr);
        line.bind(3, nr == 1 ? std::to_string(4020 + id % 20) : std::to_string(1000 + id % 20));
        line.bind(4, l.date);
        line.bind(5, amount);
        line.bind(6, nr == 1 ? "Debit" : "Credit");
        line.exec();
        line.reset();
      }
    }
  }
  tx.commit();
}

std::string definition(const std::string& columns, const std::string& from, const std::string& to,
                       const std::string& rows = R"({"type":"account"})",
                       const std::string& measure = "debit_minus_credit") {
  return R"({"config":{"rows":)" + rows + R"(,"columns":)" + columns + R"(,"measure":")" + measure +
         R"(","filter":{"date_range":{"from":")" + from + R"(","to":")" + to + R"("}}}})";
}

const std::string kMonths = R"({"type":"period","granularity":"month"})";

// One preview: curl's own time and the answer's body.
std::pair<double, std::string> preview(const bench::ServerProcess& server, const std::string& session,
                                       const fs::path& dir, const std::string& json) {
  const fs::path body = dir / "definition.json";
  const fs::path answer = dir / "answer.json";
  std::ofstream(body) << json;
  const std::vector<std::string> argv{"curl", "-s", "-o", answer.string(), "-w", "%{http_code} %{time_total}",
                                      "-X", "POST", "-H", "x-session-id: " + session, "-H",
                                      "Content-Type: application/json", "--data-binary", "@" + body.string(),
                                      server.url("/api/v1/custom-reports/preview")};
  const auto result = core::run_program(argv, std::chrono::seconds(600));
  int status = 0;
  double seconds = 0;
  std::sscanf(result.out.c_str(), "%d %lf", &status, &seconds);
  if (status != 200) throw std::runtime_error("preview answered " + std::to_string(status) + ": " + json);
  return {seconds, bench::read_text(answer)};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The bare SQL of the span's lines (and with `carried` the balance-sheet
// lines before it), summed per account and month.
double bare_seconds(const fs::path& db_path, const std::string& from, const std::string& to, bool carried) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
  const std::string sql =
      "SELECT tl.account_id, substr(t.date, 1, 7), SUM(CAST(ROUND((CASE WHEN tl.debit_credit = 'Debit' THEN "
      "CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) ELSE -CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) END) "
      "* 100) AS INTEGER)) FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND "
      "tl.transaction_id = t.id " +
      std::string(carried ? "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id " : "") +
      "WHERE t.company_id = 'default' AND t.is_posted = 1 AND t.date <= ?2 AND " +
      (carried ? "(t.date >= ?1 OR la.account_type = 'Balance')" : "t.date >= ?1") + " GROUP BY 1, 2";
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    SQLite::Statement q(db, sql);
    q.bind(1, from);
    q.bind(2, to);
    while (q.executeStep()) {
    }
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return median(times);
}

}  // namespace

int main(int, char** argv) {
  const std::int64_t lines = bench::lines_to_fill();
  const fs::path dir = bench::make_temp_dir("morvinta-builder");
  const fs::path db = dir / "morvinta.db";
  const auto binary = bench::server_binary(argv[0]);
  const bool filled = std::getenv("MORVINTA_BENCH_DB") != nullptr;
  bench::make_million_lines_database(binary, dir, db, lines);
  if (!filled) add_lines_outside_their_year(db);
  { bench::ServerProcess migrate(binary, dir, db); }  // the schema of this build, statistics taken
  if (const char* save = std::getenv("MORVINTA_BENCH_SAVE")) {
    fs::copy_file(db, save, fs::copy_options::overwrite_existing);
    std::printf("saved the filled database to %s\n", save);
  }
  const int runs = std::getenv("MORVINTA_BENCH_RUNS") ? std::atoi(std::getenv("MORVINTA_BENCH_RUNS")) : 5;
  const char* out = std::getenv("MORVINTA_BENCH_OUT");
  if (out != nullptr) fs::create_directories(out);

  bench::ServerProcess server(binary, dir, db);
  const auto session = bench::add_admin_session(db);
  const auto keep = [&](const std::string& name, const std::string& body) {
    if (out != nullptr) std::ofstream(fs::path(out) / (name + ".json"), std::ios::binary) << body;
  };

  struct Span {
    const char* name;
    const char* from;
    const char* to;
  };
  const Span spans[] = {{"calendar-2024", "2024-01-01", "2024-12-31"}, {"turn-2024-2025", "2024-07-01", "2025-06-30"}};
  std::printf("%-40s %9s %9s %9s %7s %7s\n", "by account and month (medians)", "preview s", "span s", "carried s",
              "/span", "/carr.");
  for (const auto& span : spans) {
    std::vector<double> times;
    std::string body;
    for (int i = 0; i < runs; ++i) {
      auto [seconds, answer] = preview(server, session, dir, definition(kMonths, span.from, span.to));
      times.push_back(seconds);
      body = std::move(answer);
    }
    keep(span.name, body);
    const double t = median(times);
    const double bare = bare_seconds(db, span.from, span.to, false);
    const double carried = bare_seconds(db, span.from, span.to, true);
    std::printf("%-40s %9.3f %9.3f %9.3f %7.2f %7.2f\n", span.name, t, bare, carried, t / bare, t / carried);
  }

  struct Other {
    const char* name;
    std::string json;
  };
  const std::string quarters = R"({"type":"period","granularity":"quarter"})";
  const std::string years = R"({"type":"period","granularity":"year"})";
  const std::string total = R"({"type":"total"})";
  const Other others[] = {
      {"quarters-2023-2025", definition(quarters, "2023-01-01", "2025-12-31")},
      {"years-2022-2026", definition(years, "2022-01-01", "2026-12-31")},
      {"total-2023-12-15-2025-01-20", definition(total, "2023-12-15", "2025-01-20")},
      {"months-2023-11-2024-02", definition(kMonths, "2023-11-10", "2024-02-20")},
      {"months-2024-12-2025-08-credit", definition(kMonths, "2024-12-01", "2025-08-31", R"({"type":"account"})",
                                                   "credit_minus_debit")},
      {"months-2024-debit-total", definition(kMonths, "2024-01-01", "2024-12-31", R"({"type":"account"})",
                                             "debit_total")},
      {"months-2024-line-count", definition(kMonths, "2024-01-01", "2024-12-31", R"({"type":"account"})",
                                            "line_count")},
      {"groups-2024-2025", definition(quarters, "2024-04-01", "2025-03-31", R"({"type":"account_group","level":2})")},
      {"journals-2024", definition(kMonths, "2024-01-01", "2024-12-31", R"({"type":"journal"})")},
      {"comparison-2025-2024",
       R"({"config":{"rows":{"type":"account"},"columns":{"type":"comparison","current_year":2025,"previous_year":2024,"include_variance":true}}})"},
      {"period-comparison-2024-2023",
       R"({"config":{"rows":{"type":"account"},"columns":{"type":"period_comparison","granularity":"quarter","current_year":2024,"previous_year":2023,"include_variance":true},"sort":{"by":"total","direction":"desc"}}})"},
  };
  std::printf("\n%-40s %9s\n", "other definitions (one each)", "preview s");
  for (const auto& o : others) {
    const auto [seconds, body] = preview(server, session, dir, o.json);
    keep(o.name, body);
    std::printf("%-40s %9.3f\n", o.name, seconds);
  }
  server.stop();
  bench::remove_unless_kept(dir, db);
  return 0;
}
