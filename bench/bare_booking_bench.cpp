// The baseline of the booking route on its own: bare SQLite commits of the
// rows one booking writes, one transaction each, with the server's pragmas,
// into a freshly migrated database. Prints bookings per second.
#include <cstdio>
#include <cstdlib>

#include "bare_booking.hpp"
#include "bench_database.hpp"

int main(int argc, char** argv) {
  using namespace morvinta;
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  bench::BenchDatabase db;
  std::string path;
  {
    auto lease = db.pool().acquire();
    lease->exec(
        "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
        "VALUES ('bench', 'MEMO', 'Memoriaal', 'Memorial');"
        "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
        "VALUES ('bench', '4000', 'Kosten', 'ProfitLoss'), ('bench', '1100', 'Bank', 'Balance')");
    path = lease->getFilename();
  }
  const double rate = bench::bare_single_bookings(path, "bench", count);
  std::printf("bare SQLite single bookings: %.1f bookings/s (%d commits)\n", rate, count);
  return 0;
}
