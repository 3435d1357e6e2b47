// The scenario copy (POST /api/v1/scenarios) of a company of 100,000
// booking lines through the real server: alone, and beside 16 clients that
// book single bookings as fast as they are answered; against the same copy
// done as bare SQL in one transaction (one INSERT … SELECT per table), and
// the clients' rate without the copy. Then the latency of single bookings
// beside the purge of such a company (a scenario deleted, and the company
// purge route). Numbers, not a gate.
// MORVINTA_BENCH_LINES sets the number of lines (default 100,000);
// MORVINTA_BENCH_ALONE set measures the copy alone only; MORVINTA_BENCH_PURGE
// set measures the purges only.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>

#include "books/scenario_copy.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every duration here comes from the steady clock, so a change of the system time during a run
// can't bend a result.
double seconds_since(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Adjacent raw strings join into one JSON text. The booking balances, 1.00 debit on 4000 against
// 1.00 credit on 1100, and rests on what add_admin_session inserts (MEMO and both accounts) and on
// the 2025 periods that main requests. It books in "default" while the copies read "bron", so both
// loads share the database but not the company.
const std::string kSingleBooking =
    R"({"company_id":"default","id":0,"journal_id":"MEMO","description":"single",)"
    R"("period_number":5,"fiscal_year":2025,"date":"2025-05-05","lines":[)"
    R"({"line_nr":1,"account_id":"4000","doc_ref":null,"effective_date":"2025-05-05",)"
    R"("description":"x","amount":"1.00","debit_credit":"Debit","relation_id":null,"invoice_ref":null},)"
    R"({"line_nr":2,"account_id":"1100","doc_ref":null,"effective_date":"2025-05-05",)"
    R"("description":"x","amount":"1.00","debit_credit":"Credit","relation_id":null,"invoice_ref":null}]})";

// Company "bron": half as many bookings as `lines`, two lines each, over
// 300 accounts.
void fill_source(const fs::path& db_path, std::int64_t lines) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(60000);
  // IMMEDIATE takes the write lock at the start. An exception before the commit rolls back
  // everything, so "bron" is never left half filled.
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec("INSERT OR IGNORE INTO companies (id, name) VALUES ('bron', 'Bron')");
  db.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('bron', 'MEMO', 'Memo', "
          "'Memorial')");
  // Gives accounts 1001 to 1300, the range that the line inserts below must stay within; even
  // numbers are Balance, odd ones ProfitLoss.
  db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
          "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
          "SELECT 'bron', 1000 + i, 'Rekening ' || i, CASE WHEN i % 2 = 0 THEN 'Balance' ELSE 'ProfitLoss' END FROM n");
  // Integer division: 100,000 lines and 100,001 lines both give 50,000 bookings. The recursive
  // query yields its first row unconditionally, so 0 or 1 still gives one booking.
  const std::string bookings = std::to_string(lines / 2);
  // Period and date come from the same expression and so agree: booking 11 falls in period 12 on
  // 2025-12-15, booking 12 in period 1 on 2025-01-15.
  db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + bookings +
          ") INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
          "currency) SELECT 'bron', i, 'MEMO', 'Boeking ' || i, 1 + i % 12, 2025, "
          "printf('2025-%02d-15', 1 + i % 12), 'EUR' FROM n");
  // One pass writes the debit lines, the next the credit lines, on the neighbouring account.
  // Booking 1 debits 1002 and credits 1003; booking 299 debits 1300 and wraps round to credit
  // 1001.
  for (const auto* line : {"1, 1000 + 1 + id % 300, 'Debit'", "2, 1000 + 1 + (id + 1) % 300, 'Credit'"}) {
    // The amount depends on the booking's id alone, so both lines carry the same one and the
    // booking balances: id 1234 gives 10 + 334 and 34 cents, 344.34.
    db.exec(std::string("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                        "debit_credit, effective_date, description, amount) SELECT 'bron', id, ") +
            line + ", date, description, printf('%d.%02d', 10 + id % 900, id % 100) FROM transactions "
                   "WHERE company_id = 'bron'");
  }
  tx.commit();
}

// The bare copy: one transaction, one INSERT … SELECT per table; seconds.
// Rolled back, so the database stays as it was.
double bare_copy_seconds(const fs::path& db_path) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(60000);
  // SQLite keeps this setting per connection and ignores a change inside a transaction, so it has
  // to come before the BEGIN for the copy to bear the cost of the key checks.
  db.exec("PRAGMA foreign_keys = ON");
  // Starts before the transaction, so any wait for the write lock counts too.
  const auto start = Clock::now();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // The rollback also removes this row, which lets the next run use the id "bare" again.
  db.exec("INSERT INTO companies (id, name, parent_company_id, is_scenario) VALUES ('bare', 'Bare', 'bron', 1)");
  for (const auto table : books::kScenarioTables) books::copy_tenant_table(db, table, "bare", "bron");
  for (const auto table : books::kScenarioAccessTables) books::copy_tenant_table(db, table, "bare", "bron");
  // Read before the rollback: the figure covers the lock and the inserts, neither a commit nor the
  // undoing.
  const double seconds = seconds_since(start);
  return seconds;  // the transaction rolls back here
}

// The signed-in side of the benchmark. It keeps only a reference to the process, which must
// outlive it, and hands out a new client per call, so several threads can use one Server without
// sharing a connection.
class Server {
 public:
  Server(bench::ServerProcess& process, std::string session) : process_(process), session_(std::move(session)) {}

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", process_.port());
    // Lets the server stay silent for ten minutes while it copies or purges before the client
    // gives up.
    c.set_read_timeout(600, 0);
    c.set_default_headers({{"x-session-id", session_}});
    return c;
  }
  // A scenario copy of "bron"; its seconds and the new company's id.
  std::pair<double, std::string> copy() const {
    auto c = client();
    const auto start = Clock::now();
    const auto r = c.Post("/api/v1/scenarios/?company_id=bron", R"({"company_id":"bron","label":"Bench","note":null})",
                          "application/json");
    const double seconds = seconds_since(start);
    // An empty result means that no HTTP answer came, so the body may be read only after that
    // test.
    if (!r || r->status != 200) throw std::runtime_error("the copy failed: " + (r ? r->body : std::string("no answer")));
    // 15 is the length of the searched text, up to and including the quote that opens the value.
    // In {"scenario_id":"s1"} the match is at 1, the value starts at 16 and its closing quote is
    // at 18, which leaves "s1". The match needs JSON without a space after the colon.
    const auto at = r->body.find("\"scenario_id\":\"") + 15;
    return {seconds, r->body.substr(at, r->body.find('"', at) - at)};
  }
  // Its seconds.
  double remove(const std::string& id) const {
    auto c = client();
    const auto start = Clock::now();
    const auto r = c.Delete("/api/v1/scenarios/" + id + "?company_id=bron");
    if (!r || r->status != 200) throw std::runtime_error("the deletion failed");
    return seconds_since(start);
  }
  // The company purge route on "bron"; its seconds.
  double purge_source() const {
    // Takes away the source of the copies, so callers run it after the last copy.
    auto c = client();
    const auto start = Clock::now();
    const auto r = c.Post("/api/v1/companies/purge?company_id=bron&confirm=YES", "", "application/json");
    if (!r || r->status != 200) throw std::runtime_error("the purge failed: " + (r ? r->body : std::string("none")));
    return seconds_since(start);
  }

 private:
  bench::ServerProcess& process_;
  std::string session_;
};

// 16 clients booking single bookings until `stop`; bookings answered 200.
class SingleBookings {
 public:
  SingleBookings(const Server& server, int clients) {
    for (int c = 0; c < clients; ++c) {
      // The thread holds `this` and a reference to the server: both must stay in place until
      // stop() has joined it.
      threads_.emplace_back([this, &server] {
        auto client = server.client();
        client.set_keep_alive(true);
        // The flag is read only between requests, so a booking under way is finished and counted
        // before its thread ends.
        while (!stop_) {
          const auto r = client.Post("/api/v1/journals/book?force=true", kSingleBooking, "application/json");
          if (r && r->status == 200) {
            ++answered_;
          } else {
            ++failed_;
          }
        }
      });
    }
  }
  // Joins also when an exception leaves the caller's block early; destroying a thread that is
  // still joinable would end the program.
  ~SingleBookings() { stop(); }
  void stop() {
    stop_ = true;
    for (auto& t : threads_) {
      // Lets stop() run twice, once by the caller and again from the destructor.
      if (t.joinable()) t.join();
    }
  }
  // May be read while the clients run; callers take the difference of two readings to leave out
  // the warm-up.
  std::int64_t answered() const { return answered_; }
  std::int64_t failed() const { return failed_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> answered_{0};
  std::atomic<std::int64_t> failed_{0};
  std::vector<std::thread> threads_;
};

// `clients` clients booking single bookings one after the other until
// `stop`, each answer's time kept.
class TimedBookings {
 public:
  // One list per client, all made before the first thread starts. Each thread appends to its own
  // list alone, so no lock is needed.
  TimedBookings(const Server& server, int clients) : times_(clients) {
    for (int c = 0; c < clients; ++c) {
      threads_.emplace_back([this, &server, c] {
        auto client = server.client();
        client.set_keep_alive(true);
        while (!stop_) {
          const auto start = Clock::now();
          const auto r = client.Post("/api/v1/journals/book?force=true", kSingleBooking, "application/json");
          // Failed requests are timed as well, so the percentiles cover every attempt.
          times_[c].push_back(seconds_since(start));
          if (!r || r->status != 200) ++failed_;
        }
      });
    }
  }
  ~TimedBookings() { stop(); }
  void stop() {
    stop_ = true;
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  // Call only after stop(): the lists have no lock against clients still appending. The result is
  // sorted, as the percentile indexes need.
  std::vector<double> times() const {
    std::vector<double> all;
    for (const auto& t : times_) all.insert(all.end(), t.begin(), t.end());
    std::sort(all.begin(), all.end());
    return all;
  }
  std::int64_t failed() const { return failed_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> failed_{0};
  std::vector<std::vector<double>> times_;
  std::vector<std::thread> threads_;
};

// Single bookings of 4 clients beside `purge`: its seconds, and the
// bookings' median, 99th percentile and longest time, and failures.
void singles_beside_purge(const Server& server, const char* what, const std::function<double()>& purge) {
  TimedBookings singles(server, 4);
  // Gets the clients under way before the purge starts. Bookings from this lead-in count in the
  // times too.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double seconds = purge();
  singles.stop();
  const auto t = singles.times();
  // Indexes into the sorted times: with 200 answers the median is t[100], the 99th percentile
  // t[198] and the longest t[199]. The factor 1000 turns seconds into milliseconds.
  std::printf("%s: %.2f s; 4 clients booking singles beside it: %zu answers, median %.0f ms, p99 %.0f ms, longest "
              "%.0f ms, %lld failed\n",
              what, seconds, t.size(), 1000 * t[t.size() / 2], 1000 * t[t.size() * 99 / 100], 1000 * t.back(),
              static_cast<long long>(singles.failed()));
}

// Two scenarios deleted, then the source company purged, each beside the
// clients booking singles.
void purges_beside_singles(const Server& server) {
  for (int i = 0; i < 2; ++i) {
    // Copied before the clients start, so their times show the deletion and not the copy.
    const auto id = server.copy().second;
    singles_beside_purge(server, "scenario deleted", [&] { return server.remove(id); });
  }
  singles_beside_purge(server, "company purged", [&] { return server.purge_source(); });
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int, char** argv) {
  const char* set = std::getenv("MORVINTA_BENCH_LINES");
  // atoll turns text that is no number into 0.
  const std::int64_t lines = set != nullptr ? std::atoll(set) : 100'000;
  const fs::path dir = bench::make_temp_dir("morvinta-scenario");
  const fs::path db = dir / "morvinta.db";
  const auto binary = bench::server_binary(argv[0]);
  { bench::ServerProcess first(binary, dir, db); }  // the schema and the seeds
  // Needs the tables, so it follows the first server's start; that server has already been stopped
  // at the end of its block.
  const std::string session = bench::add_admin_session(db);
  fill_source(db, lines);

  std::vector<double> bare;
  // Runs while no server is up, so nothing else competes for the write lock.
  for (int i = 0; i < 3; ++i) bare.push_back(bare_copy_seconds(db));

  bench::ServerProcess process(binary, dir, db);
  const Server server(process, session);
  {
    auto c = server.client();
    // Single bookings fall in period 5 of 2025 of "default", so the periods are requested before
    // any client starts.
    const auto periods = c.Post("/api/v1/periods?company_id=default&year=2025", "{}", "application/json");
    if (!periods || periods->status != 200) throw std::runtime_error("the periods of 2025 were not made");
  }
  if (std::getenv("MORVINTA_BENCH_PURGE") != nullptr) {
    for (int i = 0; i < 2; ++i) {
      const auto id = server.copy().second;
      std::printf("scenario deleted alone: %.2f s\n", server.remove(id));
    }
    purges_beside_singles(server);
    // The server works inside this folder, so it has to end before the folder is removed.
    process.stop();
    bench::remove_unless_kept(dir, db);
    return 0;
  }
  std::vector<double> alone;
  std::vector<double> removed;
  for (int i = 0; i < 3; ++i) {
    const auto [seconds, id] = server.copy();
    alone.push_back(seconds);
    // Each scenario goes before the next copy, so the copies don't pile up in the database.
    removed.push_back(server.remove(id));
  }
  std::printf("scenario deleted alone: %.2f s\n", median(removed));
  std::printf("scenario copy of %lld lines: bare SQL in one transaction %.2f s, through the server alone %.2f s "
              "(ratio %.2f)\n",
              static_cast<long long>(lines), median(bare), median(alone), median(alone) / median(bare));

  if (std::getenv("MORVINTA_BENCH_ALONE") != nullptr) {
    process.stop();
    bench::remove_unless_kept(dir, db);
    return 0;
  }
  constexpr int kClients = 16;
  // At least 3 s, else about as long as the two copies timed later: a copy of 1 s gives 3 s, one
  // of 4 s gives 8 s.
  const double window = std::max(3.0, 2 * median(alone));
  double rate_alone = 0;
  {
    SingleBookings singles(server, kClients);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every client under way
    const auto before = singles.answered();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    // Divides by the time really passed, as a sleep can last longer than asked.
    rate_alone = static_cast<double>(singles.answered() - before) / seconds_since(start);
    singles.stop();
    if (singles.failed() > 0) std::printf("%lld single bookings failed alone\n", static_cast<long long>(singles.failed()));
  }
  std::vector<double> beside;
  double rate_beside = 0;
  {
    SingleBookings singles(server, kClients);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto before = singles.answered();
    const auto start = Clock::now();
    // Here the two copies themselves set the length of the measurement, and both scenarios stay in
    // the database.
    for (int i = 0; i < 2; ++i) beside.push_back(server.copy().first);
    rate_beside = static_cast<double>(singles.answered() - before) / seconds_since(start);
    singles.stop();
    if (singles.failed() > 0) {
      std::printf("%lld single bookings failed beside the copies\n", static_cast<long long>(singles.failed()));
    }
  }
  // With 500/s alone, 450/s beside the copies is 90 % and meets the goal; 360/s is 72 % and does
  // not.
  std::printf("beside %d clients booking singles: the copy %.2f s; the singles %.0f/s against %.0f/s alone: %.0f %% "
              "(goal 80 %%: %s)\n",
              kClients, median(beside), rate_beside, rate_alone, 100 * rate_beside / rate_alone,
              rate_beside >= 0.8 * rate_alone ? "met" : "NOT MET");
  // Comes last because it ends by purging "bron", which every copy above reads.
  purges_beside_singles(server);
  process.stop();
  bench::remove_unless_kept(dir, db);
  return 0;
}
