// Whether the server gives memory back: the real server takes the same large
// bank CSV (100,000 lines, about 3.9 MB) through POST /api/v1/bank/parse
// twenty times, each followed by the staging listing (every staged line in
// one reply), and its resident memory is read after the first round and after
// the twentieth, at once and after two idle seconds. Goal: the twentieth
// within 64 MB of the first.
//
// MORVINTA_BINARY picks the server binary (default: this build's);
// MORVINTA_BENCH_ROUNDS the rounds (20); MORVINTA_BENCH_ROWS the CSV lines
// (100,000); MORVINTA_BENCH_SERVER_ENV further NAME=value entries for the
// server, separated by ';' (e.g. MALLOC_ARENA_MAX=2, or LD_PRELOAD=... and
// MALLOC_CONF=... to compare allocators).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/child_process.hpp"
#include "server_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvinta;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

void write_statement(const fs::path& path, int rows) {
  std::ofstream out(path);
  out << "date,amount,description,name\n";
  for (int i = 0; i < rows; ++i) {
    out << "2025-" << (i % 12 < 9 ? "0" : "") << (i % 12 + 1) << "-" << (i % 28 < 9 ? "0" : "") << (i % 28 + 1)
        << "," << (i % 2 ? "-" : "") << (i % 9000 + 1) << "." << (i % 100 < 10 ? "0" : "") << i % 100
        << ",Betaling " << i << ",W" << i % 500 << "\n";
  }
}

// One request through curl; its status, and the reply's size.
std::pair<int, double> request(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{size_download}"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto result = core::run_program(argv, std::chrono::seconds(600));
  int status = 0;
  double size = 0;
  std::sscanf(result.out.c_str(), "%d %lf", &status, &size);
  return {status, size};
}

}  // namespace

int main(int, char** argv) {
  const int rounds = env_int("MORVINTA_BENCH_ROUNDS", 20);
  const int rows = env_int("MORVINTA_BENCH_ROWS", 100000);
  std::vector<std::string> server_env;
  if (const char* extra = std::getenv("MORVINTA_BENCH_SERVER_ENV")) {
    std::string list = extra;  // NAME=value entries separated by ';'
    for (std::size_t start = 0; start <= list.size();) {
      const auto end = std::min(list.find(';', start), list.size());
      if (end > start) server_env.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }

  const fs::path dir = bench::make_temp_dir("morvinta-memory");
  const fs::path db = dir / "morvinta.db";
  const fs::path csv = dir / "statement.csv";
  write_statement(csv, rows);
  std::printf("server: %s %s\nstatement: %d lines, %.1f MB\n", bench::server_binary(argv[0]).c_str(),
              std::getenv("MORVINTA_BENCH_SERVER_ENV") ? std::getenv("MORVINTA_BENCH_SERVER_ENV") : "", rows, fs::file_size(csv) / 1e6);
  int failures = 0;
  {
    bench::ServerProcess server(bench::server_binary(argv[0]), dir, db, server_env);
    const auto session = bench::add_admin_session(db);
    const double idle = server.rss_kib() / 1024.0;
    double first = 0, first_settled = 0;
    std::printf("idle: %.1f MB\n", idle);
    for (int round = 1; round <= rounds; ++round) {
      const auto parsed = request({"-H", "x-session-id: " + session, "-F", "file=@" + csv.string() + ";filename=s.csv",
                                   server.url("/api/v1/bank/parse?format=csv")});
      const auto listed = request({"-H", "x-session-id: " + session, server.url("/api/v1/bank/staging")});
      if (parsed.first != 200 || listed.first != 200) ++failures;
      const double rss = server.rss_kib() / 1024.0;
      std::printf("round %2d: parse %d, staging %d (%.1f MB reply); resident %.1f MB, peak %.1f MB\n", round,
                  parsed.first, listed.first, listed.second / 1e6, rss, server.peak_rss_kib() / 1024.0);
      std::fflush(stdout);
      if (round == 1 || round == rounds) {
        // Also once the server has been idle a moment: what it keeps.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double settled = server.rss_kib() / 1024.0;
        std::printf("          after 2 s idle: resident %.1f MB\n", settled);
        if (round == 1) {
          first = rss;
          first_settled = settled;
        } else {
          std::printf("at once after the request: first %.1f MB, %dth %.1f MB, growth %.1f MB\n", first, rounds, rss,
                      rss - first);
          std::printf("after 2 s idle: first %.1f MB, %dth %.1f MB, growth %.1f MB (goal: at most 64 MB)\n",
                      first_settled, rounds, settled, settled - first_settled);
        }
      }
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return failures == 0 ? 0 : 1;
}
