// The statement upload beside busy cores: a CAMT.053 file of 1,000
// payments of 200 relations known by their accounts (with books of their
// open items, or none) uploaded to the real server (staging emptied before each), on
// a machine left alone and beside busy loops on every core (threads of
// this program spinning, as other work would), alternated run by run. The
// book-batch beside it, the same way: a path with no file reply and no
// spooled body, for comparison. Medians of 15 runs each, and the ratio of busy
// to alone; a wait of the upload (a thread hop, a sleep, a lock) shows as
// a ratio above the batch's. Beside them the server's CPU milliseconds
// per request (all its threads, as the scheduler counts them), alone and
// busy: a build that costs more shows there, one that waits more does not;
// and the turns its threads took on a CPU, each wake-up one, which beside
// busy cores each wait for a turn of their own.
// MORVINTA_BINARY picks the server, to set another build's beside this
// one. Run it under `taskset -c 2,3` (say) so that the loops and the server
// share those cores and leave the others be.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "booking_requests.hpp"
#include "core/child_process.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

constexpr int kPayments = 1000;
// MORVINTA_BENCH_RUNS sets the runs (default 15).
int runs() {
  const char* given = std::getenv("MORVINTA_BENCH_RUNS");
  return given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 15;
}

std::string camt_file() {
  std::string s =
      "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt>"
      "<Stmt><Acct><Id><IBAN>NL02RABO0123456789</IBAN></Id></Acct>";
  for (int i = 0; i < kPayments; ++i) {
    s += fmt::format(
        "<Ntry><Amt Ccy=\"EUR\">{}.{:02}</Amt><CdtDbtInd>{}</CdtDbtInd><BookgDt><Dt>2025-{:02}-{:02}</Dt></BookgDt>"
        "<AcctSvcrRef>A{}</AcctSvcrRef><NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Relatie {} BV</Nm></Dbtr><DbtrAcct>"
        "<Id><IBAN>NL{:02}BANK{:010}</IBAN></Id></DbtrAcct></RltdPties>"
        "<RmtInf><Ustrd>Betaling F{} termijn {}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>",
        100 + i % 900, i % 100, i % 3 ? "CRDT" : "DBIT", 1 + i % 6, 1 + i % 28, i, i % 200, i % 100, i % 200, i,
        i % 60);
  }
  return s + "</Stmt></BkToCstmrStmt></Document>";
}

// The 200 relations the payments come from, each known by its account:
// made here, or (with books) the first 200 of the books' own, R0000..
void add_relations(const fs::path& db_path, bool of_books) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(10000);
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement relation(db, "INSERT INTO relations (company_id, id, name) VALUES ('default', ?1, ?2)");
  SQLite::Statement account(db, "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) "
                                "VALUES ('default', ?1, ?2)");
  for (int i = 0; i < 200; ++i) {
    const std::string id = of_books ? bench::open_item_relation(i) : fmt::format("R{}", i);
    if (!of_books) {
      relation.bind(1, id);
      relation.bind(2, fmt::format("Relatie {} BV", i));
      relation.exec();
      relation.reset();
    }
    account.bind(1, id);
    account.bind(2, fmt::format("NL{:02}BANK{:010}", i % 100, i));
    account.exec();
    account.reset();
  }
  tx.commit();
}

// MORVINTA_BENCH_BOOKS=1: the payments' relations hold the open items of
// four years of books (a million lines of 300 relations), so that matching
// reads them as it does on real books.
bool with_books() {
  const char* given = std::getenv("MORVINTA_BENCH_BOOKS");
  return given != nullptr && std::string(given) == "1";
}

void clear_staging(const fs::path& db_path) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(10000);
  db.exec("DELETE FROM bank_staging_lines");
}

// The reply's first byte and its last, in seconds from the start, its
// size, and the server's CPU time meanwhile.
struct Timing {
  double first_byte = 0;
  double total = 0;
  double bytes = 0;
  double cpu_ms = 0;
  double turns = 0;  // the server's threads' turns on a CPU
};

Timing curl_timing(std::vector<std::string> argv) {
  const auto result = core::run_program(argv, std::chrono::seconds(600));
  int status = 0;
  Timing t;
  std::sscanf(result.out.c_str(), "%d %lf %lf %lf", &status, &t.total, &t.first_byte, &t.bytes);
  if (status != 200 && status != 201) throw std::runtime_error("answered " + std::to_string(status));
  return t;
}

constexpr const char* kTimes = "%{http_code} %{time_total} %{time_starttransfer} %{size_download}";

Timing upload(const bench::ServerProcess& server, const fs::path& file, const std::string& session) {
  const auto before = server.scheduled();
  Timing t = curl_timing({"curl", "-s", "-o", "/dev/null", "-w", kTimes, "-H",
                       "x-session-id: " + session, "-F", "file=@" + file.string() + ";filename=afschrift.xml",
                       server.url("/api/v1/bank/parse")});
  const auto after = server.scheduled();
  t.cpu_ms = (after.run_ns - before.run_ns) / 1e6;
  t.turns = after.turns - before.turns;
  return t;
}

Timing batch(const bench::ServerProcess& server, const fs::path& body, const std::string& session) {
  const auto before = server.scheduled();
  Timing t = curl_timing({"curl", "-s", "-o", "/dev/null", "-w", kTimes, "-H",
                       "x-session-id: " + session, "-H", "content-type: application/json", "--data-binary",
                       "@" + body.string(), server.url("/api/v1/journals/book-batch")});
  const auto after = server.scheduled();
  t.cpu_ms = (after.run_ns - before.run_ns) / 1e6;
  t.turns = after.turns - before.turns;
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Timings {
  std::vector<double> first_byte, total, cpu_ms, turns;
  double bytes = 0;
  void add(const Timing& t) {
    first_byte.push_back(t.first_byte);
    total.push_back(t.total);
    cpu_ms.push_back(t.cpu_ms);
    turns.push_back(t.turns);
    bytes = t.bytes;
  }
};

void print(const char* name, const Timings& alone, const Timings& busy) {
  std::printf("%-44s %9.0f %8.3f %8.3f %6.2f %8.3f %8.3f %13.1f %12.1f %12.0f %11.0f\n", name, alone.bytes,
              median(alone.total), median(busy.total), median(busy.total) / median(alone.total),
              median(alone.first_byte), median(busy.first_byte), median(alone.cpu_ms), median(busy.cpu_ms),
              median(alone.turns), median(busy.turns));
}

// Busy loops on every core while it lives.
class BusyCores {
 public:
  BusyCores() {
    // One loop per core this program may run on (run it under taskset to
    // share a few cores with the server, as a loaded machine does).
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int n = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? std::max(1, CPU_COUNT(&allowed))
                                                                        : static_cast<int>(std::thread::hardware_concurrency());
    for (int i = 0; i < n; ++i) {
      loops_.emplace_back([this] {
        volatile std::uint64_t x = 0;
        while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& t : loops_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> loops_;
};

}  // namespace

int main(int, char** argv) {
  const fs::path dir = bench::make_temp_dir("morvinta-upload-beside-busy");
  const fs::path db = dir / "morvinta.db";
  const fs::path file = dir / "afschrift.xml";
  std::ofstream(file, std::ios::binary) << camt_file();
  const auto binary = bench::server_binary(argv[0]);
  Timings alone, busy, batch_alone, batch_busy;
  {
    bench::ServerProcess server(binary, dir, db);
    const auto session = bench::add_admin_session(db);
    if (with_books()) {
      SQLite::Database conn(db.string(), SQLite::OPEN_READWRITE);
      conn.setBusyTimeout(10000);
      bench::write_four_years_of_books(conn);
    }
    add_relations(db, with_books());
    for (int i = 0, n = runs(); i < n; ++i) {
      const fs::path body = dir / fmt::format("batch{}.json", i);
      std::ofstream(body) << bench::batch_body(200, "2025-03-01", 28).dump();
      clear_staging(db);
      alone.add(upload(server, file, session));
      batch_alone.add(batch(server, body, session));
      clear_staging(db);
      {
        BusyCores loops;
        busy.add(upload(server, file, session));
        batch_busy.add(batch(server, body, session));
      }
    }
  }
  std::printf("%-44s %9s %8s %8s %6s %8s %8s %13s %12s %12s %11s\n", "figure (medians, seconds)", "bytes", "alone",
              "busy", "ratio", "1st:alone", "1st:busy", "cpu ms:alone", "cpu ms:busy", "turns:alone", "turns:busy");
  print("upload of a CAMT.053 file of 1,000 payments", alone, busy);
  print("book-batch of 200 bookings", batch_alone, batch_busy);
  bench::remove_unless_kept(dir, dir);
  return 0;
}
