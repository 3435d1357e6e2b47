// The server under HTTP load, measured with wrk beside its baselines in the
// same run: authenticated GETs against a static file of the same server,
// single bookings and settings writes against bare SQLite commits of the
// same rows, a batch of a thousand rows against the journal benchmark's
// batch rate, and the server's peak memory under load against its idle
// figure. Numbers, not a
// gate. MORVINTA_BENCH_SECONDS sets the length of each wrk run (default 3).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/Transaction.h>
#include <nlohmann/json.hpp>

#include "bare_booking.hpp"
#include "booking_requests.hpp"
#include "books/journal_service.hpp"
#include "journal_fixture.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;

struct Figure {
  std::string name;
  double value;
  std::string unit;
  std::string baseline_name;
  double baseline;
  double wanted;  // the ratio to reach
};

void print(const std::vector<Figure>& figures) {
  std::printf("%-44s %12s %-10s %-34s %12s %7s %6s\n", "figure", "value", "unit", "baseline", "value", "ratio",
              "goal");
  for (const auto& f : figures) {
    const double ratio = f.baseline > 0 ? f.value / f.baseline : 0;
    std::printf("%-44s %12.1f %-10s %-34s %12.1f %7.2f %6.2f %s\n", f.name.c_str(), f.value, f.unit.c_str(),
                f.baseline_name.c_str(), f.baseline, ratio, f.wanted, ratio >= f.wanted ? "met" : "NOT MET");
  }
}

// The journal benchmark's batch: a thousand bookings through the journal
// service in one transaction; bookings per second.
double journal_batch_rate(int batches) {
  auto db = bench::fresh_database();
  std::int64_t n = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int b = 0; b < batches; ++b) {
    auto lease = db->pool().acquire();
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    for (int i = 0; i < 1000; ++i) books::create_transaction_in(lease, bench::sample_booking(n++));
    tx.commit();
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return batches * 1000 / took.count();
}

}  // namespace

int main(int, char** argv) {
  namespace fs = std::filesystem;
  const int seconds = std::getenv("MORVINTA_BENCH_SECONDS") ? std::atoi(std::getenv("MORVINTA_BENCH_SECONDS")) : 3;
  const fs::path dir = bench::make_temp_dir("morvinta-serving");
  const fs::path db = dir / "morvinta.db";
  std::vector<Figure> figures;
  {
    bench::ServerProcess server(bench::server_binary(argv[0]), dir, db);
    const auto session = bench::add_admin_session(db);
    const auto idle_kib = server.rss_kib();

    const double static64 = bench::wrk_rate(server.url("/"), 64, seconds, "");
    const double me8 = bench::wrk_rate(server.url("/api/v1/auth/me"), 8, seconds, session);
    const double me64 = bench::wrk_rate(server.url("/api/v1/auth/me"), 64, seconds, session);
    const double journals8 = bench::wrk_rate(server.url("/api/v1/journals"), 8, seconds, session);
    const double journals64 = bench::wrk_rate(server.url("/api/v1/journals"), 64, seconds, session);
    const auto peak_kib = server.peak_rss_kib();
    figures.push_back({"GET /api/v1/auth/me, 64 connections", me64, "req/s", "static file, 64 connections", static64, 0.5});
    figures.push_back({"GET /api/v1/auth/me, 64 connections", me64, "req/s", "the same, 8 connections", me8, 1.0});
    figures.push_back({"GET /api/v1/journals, 64 connections", journals64, "req/s", "static file, 64 connections", static64, 0.5});
    figures.push_back({"GET /api/v1/journals, 64 connections", journals64, "req/s", "the same, 8 connections", journals8, 1.0});

    const auto book = bench::wrk_script(dir, "book", "POST", bench::booking_body("2025-03-14", "11.00").dump(), session);
    const double booked16 = bench::wrk_rate(server.url("/api/v1/journals/book?force=true"), 16, seconds, session, book);
    const double bare = bench::bare_single_bookings(db.string(), "default", 1000);
    figures.push_back({"POST /journals/book?force=true, 16 conns", booked16, "bookings/s", "bare SQLite, one commit each", bare, 0.7});
    // A change of one statement committing alone: its audit row follows
    // before the answer, in a commit shared with the rows answered beside it.
    const auto setting = bench::wrk_script(dir, "setting", "POST", R"({"key":"bench_note","value":"x"})", session);
    const double settings16 = bench::wrk_rate(server.url("/api/v1/settings?company_id=default"), 16, seconds, session, setting);
    figures.push_back({"POST /settings, 16 conns", settings16, "req/s", "bare SQLite, one commit each", bare, 0.7});

    // One batch request at a time (each may take seconds): the median of three.
    const std::string batch = bench::batch_body(1000).dump();
    std::vector<double> batch_seconds;
    for (int i = 0; i < 3; ++i) {
      const auto [took, status] = bench::timed_request(server.url("/api/v1/journals/book-batch"), session, "POST", batch);
      if (status != 200) throw std::runtime_error("book-batch answered " + std::to_string(status));
      batch_seconds.push_back(took);
    }
    std::sort(batch_seconds.begin(), batch_seconds.end());
    const double journal_batch = journal_batch_rate(5);
    figures.push_back({"POST /journals/book-batch, 1000 rows", 1000 / batch_seconds[1], "bookings/s", "journal benchmark batch", journal_batch, 0.5});

    // Peak memory under the 64-connection loads above against the idle figure.
    std::printf("memory: idle %lld KiB, peak %lld KiB (%.2f x idle; goal: at most 2 x)\n",
                static_cast<long long>(idle_kib), static_cast<long long>(peak_kib),
                idle_kib > 0 ? double(peak_kib) / double(idle_kib) : 0.0);
  }
  print(figures);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
