// A bank booking of staged statement lines cut short by a killed server
// (kill -9), through the real server process. The bookings stored before
// the kill stay: each has its audit row in an intact chain whether or not
// the batch is ever sent again, and sent again the batch books every staged
// line exactly once, also the lines whose description the user edited,
// which are known by the staged line they name, not by their text.
#include <signal.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/multipart_form.hpp"
#include "support/server_calls.hpp"
#include "support/test_server.hpp"

using namespace morvinta::harness;
using Json = nlohmann::ordered_json;

namespace {

constexpr int kLines = 3000;
constexpr int kEditedEvery = 30;  // 100 of the lines are sent with a description of the user's

void call(const HttpClient& client, const HeaderList& session, const std::string& path, const Json& body) {
  const auto r = client.post_json(path, body, session);
  ASSERT_EQ(r.status, 200) << path << ": " << r.body;
}

// A bank and a revenue account and a bank journal, made through the routes,
// and a statement of kLines received payments uploaded into the inbox.
void stage_statement(const HttpClient& client, const HeaderList& session) {
  call(client, session, "/api/v1/ledger",
       {{"company_id", "default"}, {"id", "1100"}, {"description", "Bank"}, {"account_type", {{"Balance", nullptr}}}});
  call(client, session, "/api/v1/ledger",
       {{"company_id", "default"}, {"id", "8000"}, {"description", "Omzet"}, {"account_type", {{"ProfitLoss", nullptr}}}});
  call(client, session, "/api/v1/journals",
       {{"company_id", "default"}, {"id", "BANK"}, {"description", "Bank"}, {"journal_type", "Bank"}});
  std::string csv = "date,amount,description,name,iban\n";
  for (int i = 0; i < kLines; ++i) csv += "2025-03-05,12.50,Betaling " + std::to_string(i) + ",,\n";
  HeaderList h = session;
  h.emplace("Content-Type", multipart_content_type());
  const auto r = client.request("POST", "/api/v1/bank/parse?format=csv",
                                multipart_body({{"file", csv, std::string("maart.csv"), std::nullopt}}), h);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 500);
}

// The batch as the user sends it from the inbox: every staged line by its
// id, every kEditedEvery-th with the description edited.
Json booking_of_inbox(const HttpClient& client, const HeaderList& session) {
  const auto listed = client.get("/api/v1/bank/staging", session);
  EXPECT_EQ(listed.status, 200) << listed.body.substr(0, 500);
  Json items = Json::parse(listed.body)["items"];
  EXPECT_EQ(items.size(), static_cast<std::size_t>(kLines));
  Json entries = Json::array();
  for (std::size_t k = items.size(); k-- > 0;) {  // oldest first, as the statement runs
    const Json& item = items[k];
    const std::string description = item["description"];
    const int n = std::stoi(description.substr(description.find(' ') + 1));
    entries.push_back({{"staging_id", item["id"]},
                       {"date", item["date"]},
                       {"amount", item["amount"]},
                       {"credit_debit", item["credit_debit"]},
                       {"description", n % kEditedEvery == 0 ? description + " (nagekeken)" : description},
                       {"counter_account_id", "8000"}});
  }
  return {{"journal_id", "BANK"}, {"bank_account_id", "1100"}, {"fiscal_year", 2025}, {"entries", std::move(entries)}};
}

const std::string kResentBookings = "SELECT COUNT(*) FROM transactions WHERE journal_id = 'BANK'";
const std::string kEditedBookings =
    "SELECT COUNT(*) FROM transactions WHERE journal_id = 'BANK' AND description LIKE '% (nagekeken)'";

// The server with the inbox staged and the batch that books it, killed once
// a part of the batch, edited lines among it, is stored; started again.
struct CutBooking {
  TestServer server{TestServerOptions{{{"MORVINTA_SINGLE_USER", "1"}}}};
  Json request;
  std::int64_t stored = 0;  // bookings stored before the kill

  CutBooking() {
    {
      const auto client = server.client();
      const auto session = signed_in(client);
      stage_statement(client, session);
      request = booking_of_inbox(client, session);
      SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
      db.setBusyTimeout(30000);
      std::thread booking([&] {
        try {
          client.post_json("/api/v1/bank/book", request, session);
        } catch (const std::exception&) {
          // the connection dies with the server
        }
      });
      // Killed once a committed part of the batch holds edited lines.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (query_count(db, kEditedBookings) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      server.terminate(SIGKILL);
      booking.join();
      stored = query_count(db, kResentBookings);
    }
    server.restart();
  }
};

}  // namespace

TEST(BankResendKill, ABookingCutAndNeverSentAgainKeepsAnAuditRowForEveryStoredBooking) {
  CutBooking cut;
  ASSERT_GT(cut.stored, 0);
  ASSERT_LT(cut.stored, kLines) << "the booking ended before the kill";
  SQLite::Database db(cut.server.db_path().string(), SQLite::OPEN_READONLY);
  db.setBusyTimeout(30000);
  // The bookings stay after the start (the batch is finished by sending it
  // again), each with its staged line marked.
  EXPECT_EQ(query_count(db, kResentBookings), cut.stored);
  EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM bank_staging_lines WHERE status = 'booked'"), cut.stored);
  // Exactly one audit row per stored booking, and none for another.
  EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM transactions t WHERE t.journal_id = 'BANK' AND (SELECT COUNT(*) FROM "
                      "audit_log a WHERE a.action = 'bank_book' AND a.company_id = t.company_id AND a.entity_type = "
                      "'transaction' AND a.entity_id = CAST(t.id AS TEXT)) = 1"),
            cut.stored);
  EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM audit_log WHERE action = 'bank_book'"), cut.stored);
  // The request itself was never answered.
  EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM audit_log WHERE details LIKE 'POST /api/v1/bank/book%'"), 0);

  const auto client = cut.server.client();
  const auto verified = client.get("/api/v1/audit/verify", signed_in(client));
  ASSERT_EQ(verified.status, 200) << verified.body;
  EXPECT_EQ(verified.json()["ok"], true) << verified.body;
  EXPECT_GE(verified.json()["chained_rows"].get<std::int64_t>(), cut.stored) << verified.body;
}

TEST(BankResendKill, SentAgainAfterAKillEveryStagedLineIsBookedOnceEditedLinesToo) {
  CutBooking cut;
  ASSERT_GT(cut.stored, 0);
  ASSERT_LT(cut.stored, kLines) << "the booking ended before the kill";
  SQLite::Database db(cut.server.db_path().string(), SQLite::OPEN_READONLY);
  db.setBusyTimeout(30000);
  const std::int64_t edited_before = query_count(db, kEditedBookings);
  ASSERT_GT(edited_before, 0);
  // The staged line of each booking stored, by the booking's number.
  std::map<std::int64_t, std::int64_t> booked_before;
  {
    SQLite::Statement q(db, "SELECT id, booked_transaction_id FROM bank_staging_lines WHERE status = 'booked'");
    while (q.executeStep()) booked_before[q.getColumn(0).getInt64()] = q.getColumn(1).getInt64();
  }
  ASSERT_EQ(static_cast<std::int64_t>(booked_before.size()), cut.stored);

  const auto client = cut.server.client();
  const auto again = client.post_json("/api/v1/bank/book", cut.request, signed_in(client));
  ASSERT_EQ(again.status, 200) << again.body.substr(0, 500);
  const Json reply = Json::parse(again.body);
  const auto& listed = reply["already_booked"];
  // The answer adds up: what it books and what it lists as booked are the batch.
  EXPECT_EQ(reply["count"].get<std::int64_t>(), kLines - cut.stored);
  ASSERT_EQ(static_cast<std::int64_t>(listed.size()), cut.stored);
  for (const auto& item : listed) {
    const std::size_t index = item["index"];
    const std::int64_t line = cut.request["entries"][index]["staging_id"];
    EXPECT_EQ(item["transaction_id"].get<std::int64_t>(), booked_before[line]) << "entry " << index;
  }

  // Every staged line booked exactly once, by a booking of its own with the
  // description it was sent with, edited lines too.
  EXPECT_EQ(query_count(db, kResentBookings), kLines);
  EXPECT_EQ(query_count(db, kEditedBookings), kLines / kEditedEvery);
  EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM bank_staging_lines WHERE status = 'booked'"), kLines);
  EXPECT_EQ(query_count(db, "SELECT COUNT(DISTINCT booked_transaction_id) FROM bank_staging_lines"), kLines);
  EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM bank_staging_lines s JOIN transactions t ON t.company_id = s.company_id "
                      "AND t.id = s.booked_transaction_id WHERE t.description = s.description OR t.description = "
                      "s.description || ' (nagekeken)'"),
            kLines);
  // One audit row per booking, and one for the request that was answered.
  EXPECT_EQ(query_count(db, "SELECT COUNT(DISTINCT entity_id) FROM audit_log WHERE action = 'bank_book'"), kLines);
  EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM audit_log WHERE action = 'bank_book'"), kLines);
  EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM audit_log WHERE details LIKE 'POST /api/v1/bank/book%'"), 1);
}
