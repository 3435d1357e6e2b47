// POST /api/v1/journals/book-batch of 1,000 rows on books of a million
// lines: plain rows (4000 against 1100, no relation or invoice) and rows
// that each name a relation and an invoice of their own (13000 against
// 80000), one request at a time and eight at once, in bookings a second,
// beside a bare commit of the same plain bookings' rows in one transaction;
// with each, the server's CPU time per 1,000 bookings, which the disk's
// waits on a shared machine do not blur.
// Several builds take turns in the same minutes: MORVINTA_BINARIES names
// their servers, separated by ':' (default: this build's); the first one's
// first start makes the books, and each build opens its own copy of them,
// its migrations run. MORVINTA_BENCH_ROUNDS rounds (default 5), each kind
// and build in turn within a round. MORVINTA_BENCH_DB copies books filled
// before; MORVINTA_BENCH_KEEP keeps the folder. Pin it with taskset.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bare_booking.hpp"
#include "booking_requests.hpp"
#include "open_item_books.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

constexpr int kRows = 1000;

std::vector<fs::path> binaries(const char* argv0) {
  std::vector<fs::path> out;
  if (const char* given = std::getenv("MORVINTA_BINARIES"); given != nullptr) {
    std::string list = given;
    for (std::size_t at = 0; at <= list.size();) {
      const std::size_t end = std::min(list.find(':', at), list.size());
      if (end > at) out.emplace_back(list.substr(at, end - at));
      at = end + 1;
    }
  }
  if (out.empty()) out.push_back(bench::server_binary(argv0));
  return out;
}

// A million lines of sales, purchases and payments of 300 relations over
// 2022..2025, written after the first start of `binary`.
void fill_books(const fs::path& binary, const fs::path& dir, const fs::path& db) {
  if (const char* filled = std::getenv("MORVINTA_BENCH_DB"); filled != nullptr && *filled != '\0') {
    fs::copy_file(filled, db);
    return;
  }
  { bench::ServerProcess first(binary, dir, db); }
  SQLite::Database conn(db.string(), SQLite::OPEN_READWRITE);
  bench::apply_server_pragmas(conn);
  bench::write_four_years_of_books(conn);
}

// Rows that each name a relation and an invoice of their own ("<prefix><n>").
// What one figure measured: bookings a second of the wall-clock time until
// the last request was answered, and the server's CPU milliseconds per
// 1,000 bookings (steadier on a shared machine: the disk's waits are not
// in it).
struct Rate {
  double per_second = 0, cpu_ms = 0;
};

// The batches sent at once, each on its own connection.
Rate batch_rate(const bench::ServerProcess& server, const std::string& session, const std::vector<std::string>& bodies) {
  const double cpu_before = server.cpu_ns();
  const auto start = std::chrono::steady_clock::now();
  std::vector<int> statuses(bodies.size());
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    senders.emplace_back([&, i] {
      statuses[i] = bench::timed_request(server.url("/api/v1/journals/book-batch"), session, "POST", bodies[i]).second;
    });
  }
  for (auto& s : senders) s.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  for (const int status : statuses) {
    if (status != 200) throw std::runtime_error("book-batch answered " + std::to_string(status));
  }
  const double bookings = static_cast<double>(bodies.size()) * kRows;
  return {bookings / took.count(), (server.cpu_ns() - cpu_before) / 1e6 / (bookings / 1000)};
}

// The plain rows of a batch committed bare in one transaction, the line's
// copy of its booking's date written where the schema keeps one; bookings a
// second.
double bare_batch(const fs::path& db) {
  SQLite::Database conn(db.string(), SQLite::OPEN_READWRITE);
  bench::apply_server_pragmas(conn);
  SQLite::Statement dated(conn, "SELECT 1 FROM pragma_table_info('transaction_lines') WHERE name = 'booking_date'");
  const bool with_date = dated.executeStep();
  SQLite::Statement header(conn,
                           "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                           "fiscal_year, date, currency) VALUES ('default', ?1, 'MEMO', 'Bench row', 3, 2025, "
                           "'2025-03-14', 'EUR')");
  SQLite::Statement line(conn, std::string("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                                           "account_id, effective_date, description, amount, debit_credit") +
                                   (with_date ? ", booking_date" : "") +
                                   ") VALUES ('default', ?1, ?2, ?3, '2025-03-14', 'Bench row', ?4, ?5" +
                                   (with_date ? ", '2025-03-14'" : "") + ")");
  const auto start = std::chrono::steady_clock::now();
  SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement last(conn, "SELECT value FROM sequences WHERE company_id = 'default' AND name = 'transaction_id'");
  last.executeStep();
  std::int64_t id = last.getColumn(0).getInt64();
  for (int i = 0; i < kRows; ++i) {
    ++id;
    header.bind(1, id);
    header.exec();
    header.reset();
    const std::string amount = std::to_string(10 + i % 90) + ".00";
    for (int nr = 1; nr <= 2; ++nr) {
      line.bind(1, id);
      line.bind(2, nr);
      line.bind(3, nr == 1 ? "4000" : "1100");
      line.bind(4, amount);
      line.bind(5, nr == 1 ? "Debit" : "Credit");
      line.exec();
      line.reset();
    }
  }
  conn.exec(fmt::format("UPDATE sequences SET value = {} WHERE company_id = 'default' AND name = 'transaction_id'", id));
  tx.commit();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return kRows / took.count();
}

struct Figure {
  std::string name;
  std::vector<std::vector<double>> rates{}, cpu{};  // per build, one a round
};

// The median and the spread of `values`, and of each round's ratio to
// `first`'s, as "median (min..max)  xratio (min..max)".
std::string spread(const std::vector<double>& values, const std::vector<double>& first) {
  auto sorted = values;
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> ratios;
  for (std::size_t r = 0; r < values.size(); ++r) ratios.push_back(values[r] / first[r]);
  std::sort(ratios.begin(), ratios.end());
  return fmt::format("{:8.1f} ({:.1f}..{:.1f}) x{:.2f} ({:.2f}..{:.2f})", sorted[sorted.size() / 2], sorted.front(),
                     sorted.back(), ratios[ratios.size() / 2], ratios.front(), ratios.back());
}

void print_summary(const std::vector<Figure>& figures, std::size_t builds) {
  std::printf("\nmedian (min..max), and the median (min..max) of each round's ratio to build 1\n");
  std::printf("%-30s %-8s %-44s %s\n", "", "", "bookings/s", "server CPU ms per 1,000 bookings");
  for (const auto& f : figures) {
    for (std::size_t b = 0; b < builds; ++b) {
      const bool served = !f.cpu[b].empty() && f.cpu[0].front() > 0;
      std::printf("%-30s build %zu %-44s %s\n", f.name.c_str(), b + 1, spread(f.rates[b], f.rates[0]).c_str(),
                  served ? spread(f.cpu[b], f.cpu[0]).c_str() : "");
    }
  }
}

}  // namespace

int main(int, char** argv) {
  const int rounds = std::getenv("MORVINTA_BENCH_ROUNDS") ? std::atoi(std::getenv("MORVINTA_BENCH_ROUNDS")) : 5;
  const auto builds = binaries(argv[0]);
  const fs::path dir = bench::make_temp_dir("morvinta-batch");
  const fs::path filled = dir / "fill" / "morvinta.db";  // the server's log goes beside its file
  fs::create_directories(filled.parent_path());
  fill_books(builds.front(), filled.parent_path(), filled);
  std::vector<std::unique_ptr<bench::ServerProcess>> servers;
  std::vector<fs::path> files;
  for (std::size_t b = 0; b < builds.size(); ++b) {
    const fs::path own = dir / fmt::format("build{}", b + 1);
    fs::create_directories(own);
    files.push_back(own / "morvinta.db");
    fs::copy_file(filled, files.back());
    servers.push_back(std::make_unique<bench::ServerProcess>(builds[b], own, files.back()));
    bench::add_admin_session(files.back());
    std::printf("build %zu: %s\n", b + 1, builds[b].c_str());
  }
  const std::string session = "bench-session";
  std::vector<Figure> figures;
  for (const char* name : {"plain, one connection", "plain, eight connections", "invoices, one connection",
                           "invoices, eight connections", "bare plain commit"}) {
    Figure& f = figures.emplace_back();
    f.name = name;
    f.rates.resize(builds.size());
    f.cpu.resize(builds.size());
  }
  const std::string plain = bench::batch_body(kRows).dump();
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t k = 0; k < figures.size(); ++k) {
      for (std::size_t b = 0; b < builds.size(); ++b) {
        Rate rate;
        const auto invoiced = [&](int n) {
          return bench::invoiced_batch(kRows, fmt::format("B{}-{}-{}-{}-", r, k, b, n));
        };
        if (k == 0) rate = batch_rate(*servers[b], session, {plain});
        if (k == 1) rate = batch_rate(*servers[b], session, std::vector<std::string>(8, plain));
        if (k == 2) rate = batch_rate(*servers[b], session, {invoiced(0)});
        if (k == 3) {
          std::vector<std::string> bodies;
          for (int n = 0; n < 8; ++n) bodies.push_back(invoiced(n));
          rate = batch_rate(*servers[b], session, bodies);
        }
        if (k == 4) rate.per_second = bare_batch(files[b]);
        figures[k].rates[b].push_back(rate.per_second);
        figures[k].cpu[b].push_back(rate.cpu_ms);
        std::printf("round %d %-30s build %zu: %8.1f bookings/s, %6.1f server CPU ms per 1,000\n", r + 1,
                    figures[k].name.c_str(), b + 1, rate.per_second, rate.cpu_ms);
        std::fflush(stdout);
      }
    }
  }
  print_summary(figures, builds.size());
  servers.clear();
  bench::remove_unless_kept(dir, dir);
  return 0;
}
