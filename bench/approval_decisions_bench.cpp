// Writers of one company beside a loop of approval decisions in another,
// through the real server with its pool of the default size. Company acme
// holds a hard rule on its journal AP (every debit over 10); one loop books
// into AP as the administrator and has u2, a member of the approver group,
// approve it. Beside it twelve clients, each a user of its own, make
// relations in company beta for MORVINTA_BENCH_SECONDS (default 10). The
// same twelve run once without the loop and once with it: their longest and
// median wait, refusals, and the decisions made. Goal: the longest wait
// beside the loop within 2 x the longest without it. Numbers, not a gate;
// MORVINTA_BINARY picks the server to measure.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Measures how long writers in one company wait while approvals are decided in another, against a
// server process it starts itself. Companies and the approval rule go in over HTTP, while users,
// groups and sessions are written straight into the server's SQLite file. The same server and
// database then serve two rounds, first the writers alone and then the writers beside the decision
// loop. Each thread keeps its own client, and the figures are merged once the threads have been
// joined.
constexpr int kWriters = 12;

// Waits are in seconds. Each timed request counts in answered, the refused ones too, so 1000
// answered with 3 refused means 997 came back with status 200. The two decision counts do not
// overlap.
struct Waits {
  double longest = 0;
  double median = 0;
  std::size_t answered = 0;
  std::size_t refused = 0;
  std::size_t decisions = 0;
  std::size_t decisions_refused = 0;
};

// The result is empty when no response came back, so callers test it before they read the status.
httplib::Result post(httplib::Client& client, const std::string& path, const Json& body, const std::string& session) {
  return client.Post(path, httplib::Headers{{"x-session-id", session}}, body.dump(), "application/json");
}

// The order matters: the companies come first, because the group memberships below are selected
// from groups rows of acme and beta, and nothing here inserts such rows. The approval rule comes
// last, because it needs the id of acme's Admin group. A company or rule that is not answered with
// 200 throws, so no round runs on a half-made setup.
void prepare(const fs::path& db_path, std::uint16_t port) {
  const std::string admin = bench::add_admin_session(db_path);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(120);
  for (const auto* company : {"acme", "beta"}) {
    const auto r = post(client, "/api/v1/companies", {{"id", company}, {"name", company}}, admin);
    if (!r || r->status != 200) throw std::runtime_error(std::string("company not made: ") + (r ? r->body : ""));
  }
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  // The server has the same file open, so a statement here may meet its write lock; it waits up to
  // 30 seconds before it fails.
  db.setBusyTimeout(30000);
  // The INSERT ... SELECT statements add nothing, and raise no error, when the named group does
  // not exist. Both bench-admin, who books, and u2, who approves, become members of acme's Admin
  // group.
  db.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
          "VALUES ('acme', 'AP', 'Inkoop', 'Purchase');"
          "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
          "VALUES ('acme', '4000', 'Kosten', 'ProfitLoss'), ('acme', '1600', 'Crediteuren', 'Balance');"
          "INSERT OR IGNORE INTO users (id, username, password_hash, display_name, role, active) "
          "VALUES ('u2', 'u2', 'not-a-hash', 'U2', 'Admin', 1);"
          "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
          "SELECT company_id, 'u2', id FROM groups WHERE company_id = 'acme' AND name = 'Admin';"
          "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES ('u2', 'acme');"
          "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
          "SELECT company_id, 'bench-admin', id FROM groups WHERE company_id = 'acme' AND name = 'Admin';"
          "INSERT OR REPLACE INTO sessions (id, user_id, expires_at, verified) "
          "VALUES ('u2-session', 'u2', '2999-01-01T00:00:00Z', 1);");
  // Each writer gets a user, a group and a company link in beta, and a session. The session id,
  // such as writer0-session, must keep the form that run() builds for its threads.
  for (int i = 0; i < kWriters; ++i) {
    const std::string user = "writer" + std::to_string(i);
    SQLite::Statement u(db, "INSERT OR IGNORE INTO users (id, username, password_hash, display_name, role, active) "
                            "VALUES (?1, ?1, 'not-a-hash', ?1, 'Boekhouder', 1)");
    u.bind(1, user);
    u.exec();
    SQLite::Statement g(db, "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
                            "SELECT company_id, ?1, id FROM groups WHERE company_id = 'beta' AND name = 'Boekhouder'");
    g.bind(1, user);
    g.exec();
    SQLite::Statement c(db, "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, 'beta')");
    c.bind(1, user);
    c.exec();
    SQLite::Statement s(db, "INSERT OR REPLACE INTO sessions (id, user_id, expires_at, verified) "
                            "VALUES (?1, ?2, '2999-01-01T00:00:00Z', 1)");
    s.bind(1, user + "-session");
    s.bind(2, user);
    s.exec();
  }
  const std::string group = db.execAndGet("SELECT id FROM groups WHERE company_id = 'acme' AND name = 'Admin'").getString();
  // The threshold of 10 lies below the 50.00 debit that book_and_decide sends, so its bookings
  // fall under the rule.
  const auto rule = post(client, "/api/v1/approvals/rules/create?company_id=acme",
                         {{"company_id", "acme"}, {"name", "Alles"},
                          {"trigger", {{"type", "amount_over"}, {"amount", "10"}, {"side", "debit"}}},
                          {"approver_group_id", group}, {"mode", "hard"}, {"sort_order", 0}},
                         admin);
  if (!rule || rule->status != 200) throw std::runtime_error("rule not made: " + (rule ? rule->body : std::string()));
}

// One booking into AP and its approval; whether both were answered 200.
bool book_and_decide(httplib::Client& client, const fs::path& db_path, int n) {
  const Json line1{{"line_nr", 1}, {"account_id", "4000"}, {"doc_ref", nullptr}, {"effective_date", "2025-03-14"},
                   {"description", "regel"}, {"amount", "50.00"}, {"debit_credit", "Debit"},
                   {"relation_id", nullptr}, {"invoice_ref", nullptr}};
  // A copy of the debit line with three fields changed; the amount stays 50.00, so the booking
  // balances.
  Json line2 = line1;
  line2["line_nr"] = 2;
  line2["account_id"] = "1600";
  line2["debit_credit"] = "Credit";
  const Json booking{{"company_id", "acme"}, {"id", 0}, {"journal_id", "AP"}, {"description", "Factuur " + std::to_string(n)},
                     {"period_number", 3}, {"fiscal_year", 2025}, {"date", "2025-03-14"},
                     {"lines", Json::array({line1, line2})}};
  const auto booked = post(client, "/api/v1/journals/book?force=true&company_id=acme", booking, "bench-session");
  if (!booked || booked->status != 200) return false;
  // Without an id in the answer this is 0; the lookup below then looks for transaction 0, and
  // finding no request there counts as a failed decision.
  const auto id = Json::parse(booked->body).value("id", 0);
  std::string request;
  {
    // The request's id is read from the database by transaction. The block closes this connection
    // before the decision is posted, so no read from here is open while the server writes.
    SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
    db.setBusyTimeout(30000);
    SQLite::Statement q(db, "SELECT id FROM approval_requests WHERE company_id = 'acme' AND transaction_id = ?1");
    q.bind(1, static_cast<std::int64_t>(id));
    if (!q.executeStep()) return false;
    request = q.getColumn(0).getString();
  }
  const auto decided = post(client, "/api/v1/approvals/decide?company_id=acme",
                            {{"company_id", "acme"}, {"id", request}, {"decision", "approve"}}, "u2-session");
  return decided && decided->status == 200;
}

// The round number keeps ids apart on the shared database: writer 0 starts at R1-0-0 in the first
// round and at R2-0-0 in the second. Both vectors are sized before the threads start, and a writer
// touches only its own slot, so they need no lock.
Waits run(std::uint16_t port, const fs::path& db_path, int seconds, bool with_decisions, int round) {
  std::atomic<bool> stop{false};
  std::vector<std::vector<double>> waits(kWriters);
  std::vector<std::size_t> refused(kWriters, 0);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    // The index is captured by value because the loop goes on changing it; the other captures are
    // references to locals, which outlive the threads since all are joined before the return.
    writers.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(120);
      const std::string session = "writer" + std::to_string(i) + "-session";
      for (int n = 0; !stop; ++n) {
        const Json body{{"company_id", "beta"},
                        {"id", "R" + std::to_string(round) + "-" + std::to_string(i) + "-" + std::to_string(n)},
                        {"name", "Relatie"}, {"contact", ""}, {"email", ""}, {"commerce_nr", ""}, {"tax_ident", ""}, {"tax_registration_country", "NL"}, {"street_address", {{"street", "Dorpsstraat 1"}, {"city", "Ede"}, {"postal_code", "6711AA"}, {"country", "NL"}}}, {"postal_address", nullptr},
                        {"bank_accounts", Json::array()}};
        // The body is built before the clock starts, so the wait covers sending the request and
        // receiving its answer, not making up the relation.
        const auto start = Clock::now();
        const auto r = post(client, "/api/v1/relations?company_id=beta", body, session);
        waits[i].push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!r || r->status != 200) ++refused[i];
      }
    });
  }
  Waits out;
  std::atomic<std::size_t> decisions{0}, decisions_refused{0};
  std::thread loop;
  if (with_decisions) {
    loop = std::thread([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(120);
      // The conditional picks one of the two atomics and the increment applies to that one, so
      // each attempt is counted once. In round 2 the booking numbers start at 200000.
      for (int n = 0; !stop; ++n) ++(book_and_decide(client, db_path, round * 100000 + n) ? decisions : decisions_refused);
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // The flag is looked at between requests only. A request under way is finished and its wait
  // recorded, so a long wait at the end is not cut off, and a round can outlast its seconds.
  stop = true;
  for (auto& t : writers) t.join();
  // Without decisions the thread was never started, and joining it would throw.
  if (loop.joinable()) loop.join();
  std::vector<double> all;
  for (int i = 0; i < kWriters; ++i) {
    all.insert(all.end(), waits[i].begin(), waits[i].end());
    out.refused += refused[i];
  }
  std::sort(all.begin(), all.end());
  out.answered = all.size();
  if (!all.empty()) {
    out.longest = all.back();
    // For an even count this is the upper of the two middle values: of four waits, the third. With
    // no waits at all both figures stay 0.
    out.median = all[all.size() / 2];
  }
  out.decisions = decisions;
  out.decisions_refused = decisions_refused;
  return out;
}

}  // namespace

int main(int, char** argv) {
  // Text that atoi cannot read as a number gives 0 seconds, not the default.
  const int seconds = std::getenv("MORVINTA_BENCH_SECONDS") ? std::atoi(std::getenv("MORVINTA_BENCH_SECONDS")) : 10;
  const auto binary = bench::server_binary(argv[0]);
  const auto dir = bench::make_temp_dir("morvinta-approval-bench");
  const auto db_path = dir / "morvinta.db";
  Waits alone, beside;
  {
    // The server object lives in this block only, so it is destroyed before the directory is
    // cleaned up at the end.
    bench::ServerProcess server(binary, dir, db_path);
    prepare(db_path, server.port());
    alone = run(server.port(), db_path, seconds, false, 1);
    beside = run(server.port(), db_path, seconds, true, 2);
  }
  const auto say = [](const char* name, const Waits& w) {
    std::printf("%-28s longest %.3f s, median %.4f s, %zu answered, %zu refused", name, w.longest, w.median,
                w.answered, w.refused);
    if (w.decisions + w.decisions_refused > 0) {
      std::printf(", %zu decisions (%zu refused)", w.decisions, w.decisions_refused);
    }
    std::printf("\n");
  };
  std::printf("server: %s\n", binary.c_str());
  say("writers alone", alone);
  say("writers beside decisions", beside);
  // With 0.400 s alone and 0.600 s beside, this prints 1.50, within the goal. It prints 0.00 when
  // the first round has no waits to divide by.
  std::printf("longest beside / alone: %.2f (goal <= 2)\n", alone.longest > 0 ? beside.longest / alone.longest : 0.0);
  bench::remove_unless_kept(dir, db_path);
  return 0;
}
