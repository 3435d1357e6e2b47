// A bank booking cut short by a killed server (kill -9) and sent again after
// the restart, through the real server process: the lines booked before the
// kill keep their bookings and are listed as booked already, the rest is
// booked, and no line is booked twice.
#include <signal.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/process.hpp"
#include "support/test_server.hpp"

using namespace morvinta::harness;
using Json = nlohmann::ordered_json;

namespace {

// Stages 4000 bank lines, sends them to the server as one booking request on a second thread, and
// kills the process as soon as the test's own SQLite connection sees a first booked transaction. A
// second server on the same directory then gets the identical request. The number of lines booked
// at the kill is read between the two runs, and the reply and the tables are measured against it.
// The line count has to be large enough for the kill to land while the booking is still running.
constexpr int kLines = 4000;

// The search resumes one character after a hit, so overlapping hits count too: "aa" occurs twice
// in "aaa".
std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The server on `dir`'s database, started for the `start`-th time there;
// its port once it listens.
std::uint16_t start_server(const TempDir& dir, std::unique_ptr<ChildProcess>& child, std::size_t start) {
  ProcessOptions p;
  p.cwd = dir.path();
  // Port 0 leaves the choice of a free port to the system, which is why the port has to be read
  // back from the log.
  p.env = {{"DATABASE_URL", "sqlite:" + (dir / "morvinta.db").string()},
           {"PORT", "0"},
           {"MORVINTA_BIND", "127.0.0.1"},
           {"MORVINTA_SINGLE_USER", "1"},
           {"STATIC_DIR", (dir / "static").string()},
           {"DOCS_DIR", (dir / "docs").string()}};
  child = std::make_unique<ChildProcess>(std::move(p));
  const auto log = dir / "morvinta.log";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The log of the first run is still in the directory at the restart, so one listening line
  // proves nothing then: start 2 waits for the second.
  while (!std::filesystem::exists(log) || occurrences(read_file(log), "Server listening on http://") < start) {
    // ADD_FAILURE records the failure without returning, as the fatal assertions cannot be used in
    // a function that returns a value; the caller gets port 0.
    if (!child->running() || std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the server did not start: " << child->stderr_text();
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  static const std::regex listening(R"(Server listening on http://[^\s]*:(\d+))");
  const std::string text = read_file(log);
  std::uint16_t port = 0;
  // The last match wins, so after a restart this is the port of the newest run and not that of the
  // killed one.
  for (std::sregex_iterator it(text.begin(), text.end(), listening), end; it != end; ++it) {
    port = static_cast<std::uint16_t>(std::stoi((*it)[1].str()));
  }
  return port;
}

// Called once for each server start: the resent request carries a session of the new process.
HeaderList signed_in(const HttpClient& client) {
  const auto login = client.post_json("/api/v1/auth/auto-login", Json::object());
  EXPECT_EQ(login.status, 200) << login.body;
  return {{"x-session-id", login.json().value("session_id", "")}};
}

std::int64_t count(SQLite::Database& db, const std::string& sql) { return db.execAndGet(sql).getInt64(); }

// Must give the same text as the SQL that stages the lines, since the description is all that
// tells one entry of the request from another.
std::string description_of(int i) { return "Betaling " + std::to_string(i); }

}  // namespace

TEST(InterruptedBankBooking, SentAgainAfterAKillItBooksTheRestAndListsWhatWasBooked) {
  TempDir dir;
  std::unique_ptr<ChildProcess> server;
  HttpClient client("127.0.0.1", start_server(dir, server, 1));
  const auto session = signed_in(client);

  SQLite::Database db((dir / "morvinta.db").string(), SQLite::OPEN_READWRITE);
  // The server writes to the same file meanwhile; a locked database is waited for up to 30 seconds
  // instead of throwing at once.
  db.setBusyTimeout(30000);
  db.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
          "('default', '1100', 'Bank', 'Balance'), ('default', '8000', 'Omzet', 'ProfitLoss')");
  db.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('default', 'BANK', 'Bank', 'Bank')");
  // The recursion adds i + 1 while that stays below kLines, so the rows run from 0 to 3999, as the
  // request's entries do.
  db.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(kLines) +
          ") INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, "
          "dedup_hash) SELECT 'default', '2025-03-05', '12.50', 'Credit', 'Betaling ' || i, 'h' || i FROM n");
  Json entries = Json::array();
  for (int i = 0; i < kLines; ++i) {
    entries.push_back({{"date", "2025-03-05"}, {"amount", "12.50"}, {"credit_debit", "Credit"},
                       {"description", description_of(i)}, {"counter_account_id", "8000"}});
  }
  const Json request = {
      {"journal_id", "BANK"}, {"bank_account_id", "1100"}, {"fiscal_year", 2025}, {"entries", std::move(entries)}};

  // Killed once the booking has stored its first part.
  std::thread booking([&] {
    // An exception that leaves a thread's function ends the whole test program, so the broken
    // connection is caught here.
    try {
      client.post_json("/api/v1/bank/book", request, session);
    } catch (const std::exception&) {
      // the connection dies with the server
    }
  });
  // Another connection sees committed rows only, so a count above zero means that a part of the
  // booking is really stored.
  const auto booked_now = [&] { return count(db, "SELECT COUNT(*) FROM transactions WHERE journal_id = 'BANK'"); };
  while (booked_now() == 0 && server->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(server->pid(), SIGKILL);
  // The process must be gone before the tables are counted, and the thread joined before `client`
  // is given a new value below.
  server->wait(std::chrono::seconds(10));
  booking.join();

  // Everything after the restart is measured against this number. With none or all of the lines
  // booked there is no interrupted booking to test, so both cases stop here.
  const std::int64_t before = count(db, "SELECT COUNT(*) FROM bank_staging_lines WHERE status = 'booked'");
  ASSERT_GT(before, 0);
  ASSERT_LT(before, kLines) << "the booking ended before the kill";
  // What was stored is whole: each booking with its staged line marked.
  EXPECT_EQ(booked_now(), before);
  // Comparing descriptions shows that a line points to its own booking; equal counts alone would
  // also hold if two lines had swapped theirs.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bank_staging_lines s JOIN transactions t ON t.company_id = s.company_id "
                      "AND t.id = s.booked_transaction_id WHERE t.description = s.description"),
            before);

  client = HttpClient("127.0.0.1", start_server(dir, server, 2));
  const auto again = client.post_json("/api/v1/bank/book", request, signed_in(client));
  ASSERT_EQ(again.status, 200) << again.body;
  const Json reply = Json::parse(again.body);
  EXPECT_EQ(reply["status"], "booked");
  // Only the newly booked lines count: with 1500 stored before the kill this is 2500.
  EXPECT_EQ(reply["count"], kLines - before);
  // The lines booked before the kill, in order, each with its booking.
  std::map<std::int64_t, std::int64_t> by_line;
  // "Betaling " takes nine characters, so the number starts at the tenth: "Betaling 17" gives 17.
  SQLite::Statement booked(db, "SELECT CAST(substr(description, 10) AS INTEGER), booked_transaction_id "
                               "FROM bank_staging_lines WHERE booked_at IS NOT NULL");
  ASSERT_EQ(reply["already_booked"].size(), static_cast<std::size_t>(before));
  while (booked.executeStep()) by_line[booked.getColumn(0).getInt64()] = booked.getColumn(1).getInt64();
  // Expects the lines to have been booked in request order, so that those stored before the kill
  // are entries 0 up to `before` - 1. A line missing from the map reads as transaction 0 and fails
  // the comparison.
  for (std::size_t k = 0; k < reply["already_booked"].size(); ++k) {
    const auto& listed = reply["already_booked"][k];
    EXPECT_EQ(listed["index"], k);
    EXPECT_EQ(listed["transaction_id"], by_line[static_cast<std::int64_t>(k)]) << k;
  }
  // A line booked twice would leave this count at 4000 but push the number of transactions above
  // it, so both are checked.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bank_staging_lines WHERE status = 'booked'"), kLines);
  EXPECT_EQ(booked_now(), kLines);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bank_staging_lines s JOIN transactions t ON t.company_id = s.company_id "
                      "AND t.id = s.booked_transaction_id WHERE t.description = s.description"),
            kLines);
}
