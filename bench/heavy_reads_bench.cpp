// Heavy reads side by side: GET /api/v1/reports/trial-balance over a million
// booking lines, one request alone and five at once from five clients, on
// the real server. Each round times one request alone, then five started
// together (the wall time until the last answers, and each one's own time);
// the figure is the median of the rounds. Goal: five at once within 1.5 x
// one alone. Numbers, not a gate. MORVINTA_BENCH_LINES sets the number of
// lines (default 1,000,000), MORVINTA_BENCH_ROUNDS the rounds (default 5),
// MORVINTA_BENCH_DB a filled database to copy instead of filling one.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "million_lines.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

constexpr int kClients = 5;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double request_seconds(const std::string& url, const std::string& session) {
  const auto [seconds, status] = bench::timed_request(url, session);
  if (status != 200) throw std::runtime_error(url + " answered " + std::to_string(status));
  return seconds;
}

}  // namespace

int main(int, char** argv) {
  const std::int64_t lines = bench::lines_to_fill();
  const int rounds = std::getenv("MORVINTA_BENCH_ROUNDS") ? std::max(1, std::atoi(std::getenv("MORVINTA_BENCH_ROUNDS")))
                                                          : 5;
  const fs::path dir = bench::make_temp_dir("morvinta-heavy");
  const fs::path db = dir / "morvinta.db";
  const auto binary = bench::server_binary(argv[0]);
  bench::make_million_lines_database(binary, dir, db, lines);
  { bench::ServerProcess(binary, dir, db); }  // the first start on these lines takes the planner statistics

  bench::ServerProcess server(binary, dir, db);
  const auto session = bench::add_admin_session(db);
  const std::string url = server.url("/api/v1/reports/trial-balance?fiscal_year=" +
                                     std::to_string(bench::kFirstYear + bench::kYears - 1));
  request_seconds(url, session);  // warm: the pages in the cache, the statements prepared

  std::vector<double> alone, together, each;
  for (int round = 0; round < rounds; ++round) {
    alone.push_back(request_seconds(url, session));
    std::vector<double> times(kClients, 0);
    std::vector<std::string> failures(kClients);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        try {
          times[c] = request_seconds(url, session);
        } catch (const std::exception& e) {
          failures[c] = e.what();
        }
      });
    }
    for (auto& t : clients) t.join();
    together.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    for (const auto& f : failures) {
      if (!f.empty()) throw std::runtime_error(f);
    }
    each.insert(each.end(), times.begin(), times.end());
    std::printf("round %d: one alone %.3f s; five at once %.3f s until the last (each %.3f-%.3f s)\n", round + 1,
                alone.back(), together.back(), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()));
  }
  const double one = median(alone);
  const double five = median(together);
  std::printf("\nGET /reports/trial-balance over %lld lines, medians of %d rounds:\n", static_cast<long long>(lines),
              rounds);
  std::printf("one alone %.3f s; five at once %.3f s until the last, %.3f s each; ratio %.2f (each: %.2f); "
              "goal 1.5: %s\n",
              one, five, median(each), five / one, median(each) / one, five / one <= 1.5 ? "met" : "NOT MET");

  bench::remove_unless_kept(dir, db);
  return 0;
}
