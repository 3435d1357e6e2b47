// The second export of one day whose lines are alike: one day, side,
// amount, account and text ("Parkeren Q-Park Centrum", 2.50), each line with
// a reference of its own, as a parking garage's, a club's contributions or a
// webshop's payouts are. The first export was taken mid-day (the morning's
// half of the lines); the second holds the whole day, newest first (as some
// banks write it), so that its first half are new lines, each beside every
// alike row staged before and not yet met again; it is then uploaded once
// more (every line staged). N = 100, 300, 1,000 and 3,000 lines (MORVINTA_BENCH_LINES
// for one other N), each on a database of its own through the real server.
// The upload's time must grow with N, not with N squared. Numbers, not a
// gate. MORVINTA_BINARY picks the server, to set another build's beside
// this one, run after run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "core/child_process.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

// An MT940 export of the day's first `lines` lines, oldest or newest first.
std::string day_export(int lines, bool newest_first) {
  std::string s = ":20:STMT\r\n:25:NL02RABO0123456789EUR\r\n:28C:00001\r\n:60F:C250304EUR100000,00\r\n";
  for (int k = 0; k < lines; ++k) {
    const int i = newest_first ? lines - 1 - k : k;
    s += fmt::format(":61:2503050305D2,50NTRFQP{:08}//QP{:08}\r\n:86:Parkeren Q-Park Centrum\r\n", i, i);
  }
  const int cents = 10'000'000 - lines * 250;
  return s + fmt::format(":62F:C250305EUR{},{:02}\r\n", cents / 100, cents % 100);
}

double upload_seconds(const bench::ServerProcess& server, const std::string& session, const fs::path& file) {
  const auto start = std::chrono::steady_clock::now();
  const auto r = core::run_program({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                                    "x-session-id: " + session, "-F",
                                    "file=@" + file.string() + ";filename=afschrift.sta",
                                    server.url("/api/v1/bank/parse")},
                                   std::chrono::seconds(900));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.out != "200") throw std::runtime_error("upload answered " + r.out);
  return seconds;
}

}  // namespace

int main(int, char** argv) {
  std::vector<int> sizes = {100, 300, 1'000, 3'000};
  if (const char* n = std::getenv("MORVINTA_BENCH_LINES")) sizes = {std::atoi(n)};
  const auto binary = bench::server_binary(argv[0]);
  std::printf("%8s %14s %14s %14s %8s\n", "lines", "first half s", "whole day s", "again s", "staged");
  for (const int n : sizes) {
    const fs::path dir = bench::make_temp_dir("morvinta-alike-lines");
    const fs::path db = dir / "morvinta.db";
    const fs::path half = dir / "half.sta", whole = dir / "whole.sta";
    std::ofstream(half, std::ios::binary) << day_export(n / 2, false);
    std::ofstream(whole, std::ios::binary) << day_export(n, true);
    double first = 0, second = 0, again = 0;
    std::string staged;
    {
      bench::ServerProcess server(binary, dir, db);
      const auto session = bench::add_admin_session(db);
      first = upload_seconds(server, session, half);
      second = upload_seconds(server, session, whole);
      again = upload_seconds(server, session, whole);
      SQLite::Database conn(db.string(), SQLite::OPEN_READONLY);
      staged = std::to_string(conn.execAndGet("SELECT COUNT(*) FROM bank_staging_lines").getInt64());
      server.stop();
    }
    std::printf("%8d %14.3f %14.3f %14.3f %8s\n", n, first, second, again, staged.c_str());
    std::fflush(stdout);
    bench::remove_unless_kept(dir, db);
  }
  return 0;
}
