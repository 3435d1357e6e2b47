// A booking sent while the log's gap lasts is answered, through a real
// server: a read in flight holds the log open while writes carry it past its
// limit, so that new reads wait for that read to end; a request that
// changes the books passes, and its write does not wait for the read. The
// server's limit is brought down to a few megabytes and its gap kept as
// long as the test holds the read, a row of it in hand, at the pause
// folder's "request-read-row".
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/sanitizer.hpp"
#include "support/server_calls.hpp"
#include "support/test_server.hpp"
#include "support/waits.hpp"

using namespace morvinta::harness;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

Json booking(const std::string& amount) {
  const auto line = [&](int nr, const char* account, const char* side) {
    return Json{{"line_nr", nr},        {"account_id", account}, {"doc_ref", nullptr},
                {"effective_date", "2025-06-12"}, {"description", "regel"}, {"amount", amount},
                {"debit_credit", side}, {"relation_id", nullptr}, {"invoice_ref", nullptr}};
  };
  return {{"company_id", "lg"},  {"id", 0},           {"journal_id", "MEMO"}, {"description", "Tijdens de gap"},
          {"period_number", 6}, {"fiscal_year", 2025}, {"date", "2025-06-12"},
          {"lines", Json::array({line(1, "4000", "Debit"), line(2, "1100", "Credit")})}};
}

// A batch of bookings, some megabytes of the log each few requests.
Json batch(int items) {
  Json list = Json::array();
  for (int i = 0; i < items; ++i) {
    list.push_back({{"date", "2025-03-14"}, {"journal_id", "MEMO"}, {"description", "Vulling " + std::to_string(i)},
                    {"expense_account_id", "4000"}, {"counter_account_id", "1100"}, {"amount", "12.50"}});
  }
  return {{"company_id", "lg"}, {"items", std::move(list)}};
}

bool answered(const std::future<HttpResult>& f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The held read's point, let go when it goes.
struct HeldPoint {
  fs::path file;
  explicit HeldPoint(fs::path at) : file(std::move(at)) { std::ofstream(file) << "held\n"; }
  ~HeldPoint() { let_go(); }
  void let_go() {
    std::error_code ec;
    fs::remove(file, ec);
  }
};

}  // namespace

TEST(LogGap, ABookingDuringTheLogsGapIsAnsweredWhileANewPlainReadWaits) {
  TempDir pauses;
  TestServerOptions options;
  options.env["MORVINTA_SINGLE_USER"] = "1";
  options.test_hooks = true;
  options.env["MORVINTA_TEST_PAUSE_FOLDER"] = pauses.path().string();
  options.env["MORVINTA_TEST_LOG_LIMIT_BYTES"] = "4000000";  // the least the pool takes: 1,000 pages
  options.env["MORVINTA_TEST_LOG_GAP_MS"] = "900000";        // the gap ends with the held read only
  options.env["MORVINTA_LOG"] = "info,morvinta_storage_sqlite::pool=debug";
  TestServer server(options);
  auto client = server.client();
  const auto session = signed_in(client);
  {
    const auto made = client.post_json("/api/v1/companies", {{"id", "lg"}, {"name", "Lg"}}, session);
    ASSERT_EQ(made.status, 200) << made.body;
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READWRITE);
    db.setBusyTimeout(30000);
    db.exec("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) VALUES "
            "('lg', '4000', 'Kosten', 'ProfitLoss'), ('lg', '1100', 'Bank', 'Balance')");
    db.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES "
            "('lg', 'MEMO', 'Memoriaal', 'Memorial')");
    const auto year = client.request("POST", "/api/v1/periods?company_id=lg&year=2025", "", session);
    ASSERT_EQ(year.status, 200) << year.body;
  }
  const auto gap_began = [&] { return server.log().find("The log is past its limit") != std::string::npos; };
  ASSERT_FALSE(gap_began());

  // The long read: held with a row in hand, its read of the log open. The
  // point is let go before the requests waiting on it are, however the test
  // ends.
  std::future<HttpResult> long_read, plain_read, write;
  HeldPoint held(pauses.path() / "request-read-row");
  long_read = std::async(std::launch::async, [&] { return server.client().get("/api/v1/companies", session); });
  ASSERT_TRUE(eventually([&] { return fs::exists(pauses.path() / "request-read-row.reached"); }))
      << "the read never came to its row";

  // Writes carry the log past its limit beside it: the gap begins.
  for (int i = 0; i < 60 && !gap_began(); ++i) {
    const auto filled = client.post_json("/api/v1/journals/book-batch", batch(500), session);
    ASSERT_EQ(filled.status, 200) << filled.body;
  }
  ASSERT_TRUE(gap_began()) << "the log never passed its limit beside the held read\n" << server.log();

  // A new plain read waits for the held one; a booking does not.
  plain_read = std::async(std::launch::async, [&] { return server.client().get("/api/v1/companies", session); });
  write = std::async(std::launch::async, [&] {
    return server.client().post_json("/api/v1/journals/book?force=true", booking("7.00"), session);
  });
  ASSERT_EQ(write.wait_for(std::chrono::seconds(60) * kSanitizerSlowdown), std::future_status::ready)
      << "the booking waited for the read in flight";
  const auto booked = write.get();
  EXPECT_EQ(booked.status, 200) << booked.body;
  EXPECT_FALSE(answered(long_read)) << "the held read was let go";
  EXPECT_FALSE(answered(plain_read)) << "the new read passed the gap";
  EXPECT_EQ(server.log().find("The reads the log's gap waited for have ended"), std::string::npos);

  // The held read ends: the log starts again, and the waiting read is
  // answered.
  held.let_go();
  const auto read = long_read.get();
  EXPECT_EQ(read.status, 200) << read.body;
  const auto waited = plain_read.get();
  EXPECT_EQ(waited.status, 200) << waited.body;
  EXPECT_TRUE(eventually([&] {
    return server.log().find("The reads the log's gap waited for have ended: the log started again") !=
           std::string::npos;
  })) << server.log();
}
