// A long write cut short by a kill after its company was purged and made
// again under the same id: the next start takes back only what the write
// stored itself. The new company keeps every booking it was answered for,
// and its numbering goes on unbroken. The request is held between two of
// its transactions (the server's pause folder) while the purge, the new
// company and its bookings happen, and the server is killed there.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/sanitizer.hpp"
#include "support/server_calls.hpp"
#include "support/test_server.hpp"

using namespace morvinta::harness;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// Runs the same scenario for two kinds of long write, each on a fresh server: start the write in a
// thread, wait until it is held, purge and remake the company, book twice, kill, restart and
// count. The test and the server meet in two ways: through files in the pause folder, and through
// the database file, which the test reads and fills over its own connection. The order matters,
// because the hold must exist before the request starts and must stay until the server is dead.
constexpr int kPurgeRows = 3000;

Json purge_batch_body() {
  Json items = Json::array();
  for (int i = 0; i < kPurgeRows; ++i) {
    items.push_back({{"date", "2025-03-14"}, {"journal_id", "MEMO"}, {"description", "Lang " + std::to_string(i)},
                     {"expense_account_id", "4000"}, {"counter_account_id", "1100"}, {"amount", "12.50"}});
  }
  return {{"company_id", "pb"}, {"items", std::move(items)}};
}

// Spells out both lines of each entry, 12.50 debit on 4000 and 12.50 credit on 1100, where the
// batch body names the two accounts and the amount once per item.
Json purge_import_body() {
  Json entries = Json::array();
  for (int i = 0; i < kPurgeRows; ++i) {
    entries.push_back({{"date", "2025-03-14"},
                       {"description", "Lang " + std::to_string(i)},
                       {"lines", Json::array({{{"account_id", "4000"}, {"debit", "12.50"}},
                                              {{"account_id", "1100"}, {"credit", "12.50"}}})}});
  }
  return {{"company_id", "pb"}, {"entries", std::move(entries)}};
}

// Both lines carry the same amount on opposite sides, so the booking balances. The id is sent as
// 0, and the number the booking really gets is read from the reply.
Json booking(const std::string& date, const std::string& amount) {
  const auto line = [&](int nr, const char* account, const char* side) {
    return Json{{"line_nr", nr},       {"account_id", account}, {"doc_ref", nullptr},
                {"effective_date", date}, {"description", "regel"}, {"amount", amount},
                {"debit_credit", side}, {"relation_id", nullptr}, {"invoice_ref", nullptr}};
  };
  return {{"company_id", "pb"}, {"id", 0},          {"journal_id", "MEMO"}, {"description", "Nieuw"},
          {"period_number", 5},  {"fiscal_year", 2025}, {"date", date},
          {"lines", Json::array({line(1, "4000", "Debit"), line(2, "1100", "Credit")})}};
}

}  // namespace

TEST(LongWriteAfterPurge, TheNextStartTakesBackNothingOfTheCompanyMadeAgainUnderItsId) {
  struct Case {
    const char* name;
    std::string path;
    Json body;
  };
  const Case cases[] = {{"journal batch", "/api/v1/journals/book-batch", purge_batch_body()},
                        {"entry import", "/api/v1/journals/import-entries", purge_import_body()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir pauses;
    TestServerOptions options;
    options.env["MORVINTA_SINGLE_USER"] = "1";
    options.test_hooks = true;
    options.env["MORVINTA_TEST_PAUSE_FOLDER"] = pauses.path().string();
    TestServer server(options);
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READWRITE);
    // The server has the same file open, so a statement here waits up to 30 seconds for a lock
    // instead of failing at once.
    db.setBusyTimeout(30000);
    auto client = server.client();
    const auto login = client.post_json("/api/v1/auth/auto-login", Json::object());
    ASSERT_EQ(login.status, 200) << login.body;
    HeaderList session{{"x-session-id", login.json().value("session_id", "")}};
    // Called twice, before the write and after the purge, so both companies named pb start from
    // the same accounts, journal and year. OR IGNORE keeps a row that is already there under the
    // same key.
    const auto make_company = [&] {
      const auto made = client.post_json("/api/v1/companies", {{"id", "pb"}, {"name", "Pb"}}, session);
      ASSERT_EQ(made.status, 200) << made.body;
      db.exec("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) VALUES "
              "('pb', '4000', 'Kosten', 'ProfitLoss'), ('pb', '1100', 'Bank', 'Balance')");
      db.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES "
              "('pb', 'MEMO', 'Memoriaal', 'Memorial')");
      // The year the bookings are dated in, before the one made with the
      // company: a date before the company's first year is refused.
      const auto year = client.request("POST", "/api/v1/periods?company_id=pb&year=2025", "", session);
      ASSERT_EQ(year.status, 200) << year.body;
    };
    make_company();

    // Held after the write's first commit.
    const fs::path hold = pauses.path() / "long-write-committed";
    std::ofstream(hold) << "held\n";
    // The thread uses client and session by reference, so it has to be joined before both are
    // assigned again after the restart. An exception that left the thread function would end the
    // whole test process, hence the catch.
    std::jthread request([&] {
      try {
        client.post_json(c.path, c.body, session);
      } catch (const std::exception&) {
        // the connection dies with the server
      }
    });
    ASSERT_TRUE(wait_until([&] { return fs::exists(pauses.path() / "long-write-committed.reached"); },
                           std::chrono::seconds(300 * kSanitizerSlowdown)))
        << "the request never committed a part";
    // A count above 0 and below 3000 proves that the write was stopped midway: part of it is
    // committed and part is still to come. Without this the later checks could pass with nothing
    // to take back.
    const std::int64_t stored = query_count(db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'pb'");
    ASSERT_GT(stored, 0);
    ASSERT_LT(stored, kPurgeRows);
    ASSERT_EQ(query_count(db, "SELECT COUNT(*) FROM unfinished_long_writes"), 1);

    const auto purged = client.request("POST", "/api/v1/companies/purge?company_id=pb&confirm=YES", "", session);
    ASSERT_EQ(purged.status, 200) << purged.body;
    make_company();
    // The new company numbers from 1 again under the old company id. Taking back rows by company
    // id alone would therefore remove these two answered bookings as well.
    for (const auto& [date, id] : {std::pair{"2025-05-01", 1}, std::pair{"2025-05-02", 2}}) {
      const auto booked = client.post_json("/api/v1/journals/book?force=true", booking(date, "7.00"), session);
      ASSERT_EQ(booked.status, 200) << booked.body;
      EXPECT_EQ(booked.json().value("id", 0), id) << booked.body;
    }

    // SIGKILL cannot be caught, so the server gets no chance to tidy up after the write. The hold
    // is removed only after the kill, or the request could run on, and before the restart, so that
    // the next server does not find it.
    server.terminate(SIGKILL);
    request.join();
    fs::remove(hold);
    // The note of the unfinished write has to outlive both the purge and the kill, since the next
    // start is tested on it.
    ASSERT_EQ(query_count(db, "SELECT COUNT(*) FROM unfinished_long_writes"), 1);
    server.restart();
    client = server.client();
    const auto again = client.post_json("/api/v1/auth/auto-login", Json::object());
    ASSERT_EQ(again.status, 200) << again.body;
    session = {{"x-session-id", again.json().value("session_id", "")}};

    // Two bookings of two lines each leave 2 transactions and 4 lines. More would be remains of
    // the cut write, fewer would be lost bookings.
    EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'pb'"), 2);
    EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'pb'"), 4);
    EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM unfinished_long_writes"), 0);
    EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM unfinished_long_write_pieces"), 0);
    const std::string log = server.log();
    // The case name is more than a trace label: it has to match the wording the server logs for
    // that kind of write.
    EXPECT_NE(log.find(std::string("An interrupted ") + c.name + " of company pb"), std::string::npos) << log;
    // After 1 and 2 the next number must be 3, so the numbering neither fell back nor skipped
    // ahead for the rows taken back.
    const auto next = client.post_json("/api/v1/journals/book?force=true", booking("2025-05-03", "9.00"), session);
    ASSERT_EQ(next.status, 200) << next.body;
    EXPECT_EQ(next.json().value("id", 0), 3) << next.body;
  }
}
