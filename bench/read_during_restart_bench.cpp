// A request's reads while the log is started again on a slow disk: the
// log past its limit beside a read held open by a request, so that the
// readers' gate closes on it, on a file system whose database syncs each
// take seconds (the restart's copy syncs the database). Measured: how long
// the request whose read ends the gap takes from its read's end to its
// answer, and how long a request of 1, 4 and 6 look-ups (the connection
// given back between them, as a GET's are) takes during the restart.
// Goal: the first goes on at once; the others wait at the gate at most its
// longest (log_gate_longest) in all, however many look-ups they make.
// MORVINTA_BENCH_SYNC_MS sets a sync's pause (default 3000),
// MORVINTA_BENCH_CAP_MS the gate's longest (default 1000).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "server_process.hpp"
#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/slow_gap.hpp"

namespace {

using namespace morvinta;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::chrono::milliseconds setting(const char* name, int fallback) {
  const char* given = std::getenv(name);
  return std::chrono::milliseconds(given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : fallback);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Round {
  double gap_ender = 0;  // from the held read's end to its request going on
  double request = 0;    // the request of N look-ups during the restart
  bool gate_closed_throughout = false;
};

// One gap on a fresh pool: `look_ups` reads by one request during the
// restart that follows it.
Round run_round(const fs::path& dir, int look_ups, std::chrono::milliseconds sync, std::chrono::milliseconds cap) {
  storage_test::SlowGap gap(dir / ("restart" + std::to_string(look_ups) + ".db"), sync, cap);
  if (!gap.pool().readers_gate_closed()) throw std::runtime_error("the log never passed its limit beside the held read");
  gap.end_held_read();
  Round out;
  out.gap_ender = seconds(gap.wait_after_read());
  const auto start = Clock::now();
  {
    storage::RequestLease request(gap.pool());
    for (int i = 0; i < look_ups; ++i) {
      auto lease = gap.pool().acquire();
      SQLite::Statement q(lease.db(), "SELECT COUNT(*) FROM t");
      q.executeStep();
    }
  }
  out.request = seconds(Clock::now() - start);
  out.gate_closed_throughout = gap.pool().readers_gate_closed();
  return out;  // the gap's pool waits for the restart under way as it goes
}

}  // namespace

int main() {
  const auto sync = setting("MORVINTA_BENCH_SYNC_MS", 3000);
  const auto cap = setting("MORVINTA_BENCH_CAP_MS", 1000);
  const fs::path dir = bench::make_temp_dir("morvinta-read-during-restart");
  std::printf("a database sync takes %.1f s; a read waits at the gate at most %.1f s\n", seconds(sync), seconds(cap));
  std::printf("%-36s %22s %16s %18s\n", "request during the restart", "gap's ender goes on", "request (s)",
              "restart still on");
  for (const int look_ups : {1, 4, 6}) {
    const Round r = run_round(dir, look_ups, sync, cap);
    std::printf("%-36s %20.3f s %16.3f %18s\n", (std::to_string(look_ups) + " look-up(s)").c_str(), r.gap_ender,
                r.request, r.gate_closed_throughout ? "yes" : "no (ended first)");
  }
  bench::remove_unless_kept(dir, dir);
  return 0;
}
