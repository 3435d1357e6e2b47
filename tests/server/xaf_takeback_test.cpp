// Audit-file imports cut short by a killed server (kill -9), through the real
// server process. The next start takes back only what the import stored: a
// company the import was making was closed to every other writer meanwhile
// and goes whole, the booking numbers it drew are free again so that the
// import sent again leaves no gap, and an import that stood already (its
// bookings all stored, those it replaces being deleted) is finished rather
// than taken back.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/xaf/golden.hpp"
#include "support/multipart_form.hpp"
#include "support/sanitizer.hpp"
#include "support/server_calls.hpp"
#include "support/test_server.hpp"

using namespace morvinta::harness;
using Json = nlohmann::ordered_json;

namespace {

// Enough that the import takes several of its transactions (of a quarter
// second each) even on an idle machine, so that the kill finds it part-way.
constexpr int kBookings = 20000;

// The repeated golden file (its ledger holds the debtors' account 1300).
std::string audit_file(int bookings) { return morvinta::xaf_test::repeated_golden(bookings); }

// A file of `bookings` a day later than audit_file's, so that it is no part
// of one: a company's books before a large import.
std::string books_before(int bookings) {
  std::string file = audit_file(bookings);
  for (auto at = file.find("2024-01-15"); at != std::string::npos; at = file.find("2024-01-15")) {
    file.replace(at, 10, "2024-01-16");
  }
  return file;
}

HttpResult import(const HttpClient& client, HeaderList session, const std::string& company, const std::string& file,
                  const std::string& mode = "") {
  session.emplace("Content-Type", multipart_content_type());
  const std::string path =
      "/api/v1/xaf/import?company_id=" + company + (mode.empty() ? "" : "&opening_balance_mode=" + mode);
  return client.request("POST", path, multipart_body({{"file", file, std::string("books.xaf"), std::nullopt}}),
                        session);
}

// The import sent on a thread of its own; its connection dies with the server.
// Joined when it goes, so that a failed assertion ends the test, not the program.
std::jthread import_beside(const HttpClient& client, const HeaderList& session, const std::string& company,
                           const std::string& file, const std::string& mode = "") {
  return std::jthread([=] {
    try {
      import(client, session, company, file, mode);
    } catch (const std::exception&) {
    }
  });
}

HttpResult book(const HttpClient& client, const HeaderList& session, const std::string& company, int n) {
  const auto amount = fmt::format("{}.00", n);
  Json lines = Json::array();
  for (const auto& [nr, account, side] : {std::tuple{1, "1300", "Debit"}, std::tuple{2, "8000", "Credit"}}) {
    lines.push_back({{"line_nr", nr}, {"account_id", account}, {"doc_ref", nullptr}, {"effective_date", "2024-02-10"},
                     {"description", "Los"}, {"amount", amount}, {"debit_credit", side}, {"relation_id", nullptr},
                     {"invoice_ref", nullptr}});
  }
  const Json body{{"company_id", company}, {"id", 0}, {"journal_id", "VK"}, {"description", "Los " + amount},
                  {"period_number", 2}, {"fiscal_year", 2024}, {"date", "2024-02-10"}, {"lines", lines}};
  return client.post_json("/api/v1/journals/book?force=true", body, session);
}

bool takeback_wait_until(const std::function<bool()>& done,
                std::chrono::seconds most = std::chrono::seconds(60 * kSanitizerSlowdown)) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Killable {
  TestServer server;
  SQLite::Database db;
  HttpClient client;
  HeaderList session;

  static TestServerOptions single_user() {
    TestServerOptions options;
    options.env["MORVINTA_SINGLE_USER"] = "1";
    return options;
  }
  Killable()
      : server(single_user()),
        db(server.db_path().string(), SQLite::OPEN_READWRITE),
        client(server.client()),
        session(signed_in(client)) {
    db.setBusyTimeout(30000);
  }
  void restart() {
    server.restart();
    client = server.client();
    session = signed_in(client);
  }
  std::string gaps(const std::string& company) {
    const auto r = client.get("/api/v1/number-control/gaps?company_id=" + company, session);
    EXPECT_EQ(r.status, 200) << r.body;
    const auto body = r.json();
    return fmt::format("missing {}, gaps {}", body["missing"].dump(), body["gaps"].dump());
  }
};

}  // namespace

TEST(XafTakeBack, ACompanyAnImportIsMakingIsClosedToOtherWritersAndGoesWholeWhenTheImportIsCut) {
  Killable k;
  const auto file = audit_file(kBookings);
  auto request = import_beside(k.client, k.session, "demo", file);

  // Other clients book into the company once its accounts exist.
  ASSERT_TRUE(takeback_wait_until([&] { return query_count(k.db, "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'demo'"); }));
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<HttpResult> answers;
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; !stop; ++i) {
        try {
          auto r = book(k.client, k.session, "demo", 1 + w * 100000 + i);
          const std::lock_guard lock(mutex);
          answers.push_back(std::move(r));
        } catch (const std::exception&) {
          // the connection dies with the server
        }
      }
    });
  }
  ASSERT_TRUE(takeback_wait_until([&] {
    const std::lock_guard lock(mutex);
    return answers.size() >= 40;
  }));
  k.server.terminate(SIGKILL);
  stop = true;
  for (auto& t : writers) t.join();
  request.join();
  const auto stored = query_count(k.db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'demo'");
  ASSERT_GT(stored, 0);
  ASSERT_LT(stored, kBookings) << "the import ended before the kill";

  // Every write into the company was refused as busy while it was made:
  // none was answered as stored.
  for (const auto& a : answers) {
    ASSERT_EQ(a.status, 503) << a.body;
    EXPECT_EQ(a.json().value("error_key", ""), "error.storage_busy") << a.body;
    EXPECT_EQ(a.header("retry-after"), "5");
  }

  // The next start takes the company back whole, and it is open to all
  // once the import sent again has made it.
  k.restart();
  for (const char* table : {"companies WHERE id", "ledger_accounts WHERE company_id", "transactions WHERE company_id",
                            "fiscal_periods WHERE company_id", "companies_in_creation WHERE company"}) {
    EXPECT_EQ(query_count(k.db, std::string("SELECT COUNT(*) FROM ") + table + " = 'demo'"), 0) << table;
  }
  EXPECT_EQ(query_count(k.db, "SELECT COUNT(*) FROM unfinished_long_writes"), 0);
  const auto again = import(k.client, k.session, "demo", file);
  ASSERT_EQ(again.status, 200) << again.body;
  const auto booked = book(k.client, k.session, "demo", 7);
  ASSERT_EQ(booked.status, 200) << booked.body;
  EXPECT_EQ(query_count(k.db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'demo'"), kBookings + 1);
  EXPECT_EQ(k.gaps("demo"), "missing 0, gaps []");
}

TEST(XafTakeBack, AnImportIntoACompanyWithBooksCutAndSentAgainLeavesNoNumberMissing) {
  Killable k;
  // acme's books: a small import and a booking of its own.
  ASSERT_EQ(import(k.client, k.session, "acme", books_before(1)).status, 200);
  ASSERT_EQ(book(k.client, k.session, "acme", 5).status, 200);
  const auto before = query_count(k.db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'");

  const auto file = audit_file(kBookings);
  auto request = import_beside(k.client, k.session, "acme", file);
  ASSERT_TRUE(takeback_wait_until([&] {
    return query_count(k.db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'") > before + 1000;
  }));
  k.server.terminate(SIGKILL);
  request.join();
  ASSERT_EQ(query_count(k.db, "SELECT COUNT(*) FROM unfinished_long_writes"), 1) << "the import ended before the kill";

  k.restart();
  EXPECT_EQ(query_count(k.db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), before);
  EXPECT_EQ(query_count(k.db, "SELECT value FROM sequences WHERE company_id = 'acme' AND name = 'transaction_id'"), before);
  const auto again = import(k.client, k.session, "acme", file);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(query_count(k.db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), before + kBookings);
  EXPECT_EQ(k.gaps("acme"), "missing 0, gaps []");
}

TEST(XafTakeBack, AnImportIntoACompanyWithBooksKeepsWhatOthersBookedOnWhatItAdded) {
  Killable k;
  std::string small = books_before(1);
  // Its debtors stand on 1400, declared in its ledger in place of 1300.
  const std::string debtors = "<accID>1300</accID>";
  for (auto at = small.find(debtors); at != std::string::npos; at = small.find(debtors)) {
    small.replace(at, debtors.size(), "<accID>1400</accID>");
  }
  ASSERT_EQ(import(k.client, k.session, "acme", small).status, 200);
  // The large file brings the debtors' account 1300, which acme lacks;
  // another client books on it while the import runs.
  auto request = import_beside(k.client, k.session, "acme", audit_file(kBookings));
  ASSERT_TRUE(takeback_wait_until([&] {
    return query_count(k.db, "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'acme' AND id = '1300'") > 0;
  }));
  const auto booked = book(k.client, k.session, "acme", 9);
  ASSERT_EQ(booked.status, 200) << booked.body;
  const auto id = booked.json()["id"].get<std::int64_t>();
  ASSERT_TRUE(takeback_wait_until([&] {
    return query_count(k.db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'") > id + 100;
  }));
  k.server.terminate(SIGKILL);
  request.join();
  ASSERT_EQ(query_count(k.db, "SELECT COUNT(*) FROM unfinished_long_writes"), 1) << "the import ended before the kill";

  k.restart();
  // The answered booking stays, with the account it stands on; of the
  // import nothing else remains.
  EXPECT_EQ(query_count(k.db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 2);
  EXPECT_EQ(query_count(k.db, "SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'acme' AND transaction_id = " +
                            std::to_string(id)),
            2);
  EXPECT_EQ(query_count(k.db, "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'acme' AND id = '1300'"), 1);
  EXPECT_EQ(query_count(k.db, "SELECT COUNT(*) FROM unfinished_long_writes"), 0);
}

TEST(XafTakeBack, AnImportCutWhileDeletingTheBookingsItReplacesIsFinishedAtTheNextStart) {
  Killable k;
  const auto file = audit_file(kBookings);
  ASSERT_EQ(import(k.client, k.session, "acme", file).status, 200);
  const auto first_last = query_count(k.db, "SELECT MAX(id) FROM transactions WHERE company_id = 'acme'");
  const std::string old_ones =
      "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND id <= " + std::to_string(first_last);

  // The same file replacing the first import, cut once it stands and has
  // begun to delete the first one's bookings.
  auto request = import_beside(k.client, k.session, "acme", file, "overwrite");
  ASSERT_TRUE(takeback_wait_until([&] {
    return query_count(k.db, "SELECT COUNT(*) FROM unfinished_long_write_pieces WHERE stored LIKE '%\"replaces\"%'") > 0 &&
           query_count(k.db, old_ones) < kBookings;
  }));
  k.server.terminate(SIGKILL);
  request.join();
  ASSERT_EQ(query_count(k.db, "SELECT COUNT(*) FROM unfinished_long_writes"), 1) << "the import ended before the kill";
  ASSERT_GT(query_count(k.db, old_ones), 0);
  // The request's audit row stood with the import, from the transaction
  // that made it stand.
  const std::string overwrite_row =
      "SELECT COUNT(*) FROM audit_log WHERE details LIKE "
      "'POST /api/v1/xaf/import?company_id=acme&opening_balance_mode=overwrite%'";
  EXPECT_EQ(query_count(k.db, overwrite_row), 1);

  k.restart();
  EXPECT_EQ(query_count(k.db, overwrite_row), 1);
  const auto verified = k.client.get("/api/v1/audit/verify", k.session);
  EXPECT_EQ(verified.json()["ok"], true) << verified.body;
  const std::string log = k.server.log();
  EXPECT_NE(log.find("An interrupted audit-file import of company acme"), std::string::npos) << log;
  EXPECT_NE(log.find("was finished: "), std::string::npos) << log;
  EXPECT_EQ(log.find("was taken back"), std::string::npos) << log;
  EXPECT_EQ(query_count(k.db, old_ones), 0);
  EXPECT_EQ(query_count(k.db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), kBookings);
  EXPECT_EQ(query_count(k.db, "SELECT COUNT(*) FROM xaf_imports WHERE company_id = 'acme'"), 1);
  EXPECT_EQ(query_count(k.db, "SELECT COUNT(*) FROM unfinished_long_writes"), 0);
  EXPECT_EQ(query_count(k.db, "SELECT COUNT(*) FROM unfinished_long_write_pieces"), 0);
  EXPECT_NE(k.server.log().find("the bookings it replaces are now deleted"), std::string::npos);
  // The import that stands is the one a later copy of the file repeats.
  const auto repeat = import(k.client, k.session, "acme", file);
  EXPECT_EQ(repeat.status, 400) << repeat.body;
  EXPECT_NE(repeat.body.find("has already been imported"), std::string::npos) << repeat.body;
}

// The file with the closing booking this program's close writes for 2024
// (`amount` of the year's result from revenue to equity) in a memorial
// journal before its sales, and the equity account it names; its totals
// count it. `bookings` is the number of sales the file holds.
std::string with_closing(std::string file, int bookings, int amount) {
  const std::string ledger = "<ledgerAccount>";
  file.replace(file.find(ledger), ledger.size(),
               "<ledgerAccount><accID>0500</accID><accDesc>Eigen vermogen</accDesc><accTp>B</accTp></ledgerAccount>" +
                   ledger);
  const std::string line =
      "<trLine><nr>{}</nr><accID>{}</accID><effDate>2024-12-31</effDate><desc>Result 2024</desc>"
      "<amnt>{}.00</amnt><amntTp>{}</amntTp></trLine>";
  const std::string journal = "      <journal>\n";
  file.replace(file.find(journal), journal.size(),
               "      <journal><jrnID>MEMO</jrnID><desc>Memoriaal</desc><jrnTp>M</jrnTp><transaction>"
               "<nr>900001</nr><desc>Year-end closing 2024 - result to equity</desc><periodNumber>12</periodNumber>"
               "<trDt>2024-12-31</trDt>" +
                   fmt::format(fmt::runtime(line), 1, "8000", amount, "D") +
                   fmt::format(fmt::runtime(line), 2, "0500", amount, "C") + "</transaction></journal>\n" + journal);
  const auto replace = [&](const std::string& from, const std::string& to) { file.replace(file.find(from), from.size(), to); };
  replace(fmt::format("<linesCount>{}</linesCount>", 2 * bookings), fmt::format("<linesCount>{}</linesCount>", 2 * bookings + 2));
  replace(fmt::format("<totalDebit>{}.00</totalDebit>", 121 * bookings),
          fmt::format("<totalDebit>{}.00</totalDebit>", 121 * bookings + amount));
  replace(fmt::format("<totalCredit>{}.00</totalCredit>", 121 * bookings),
          fmt::format("<totalCredit>{}.00</totalCredit>", 121 * bookings + amount));
  return file;
}

TEST(XafTakeBack, AnImportCutAfterItsClosingBookingTookTheYearEndMarkHandsTheMarkBack) {
  Killable k;
  const std::string file = with_closing(audit_file(kBookings), kBookings, 100);
  ASSERT_EQ(import(k.client, k.session, "acme", file).status, 200);
  const std::string mark =
      "SELECT value FROM sequences WHERE company_id = 'acme' AND name = 'year_end_closing:2024'";
  const auto closing = query_count(k.db, mark);
  ASSERT_EQ(query_count(k.db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND period_number = 12 AND id = " +
                            std::to_string(closing)),
            1);

  // The file again, replacing the first import whole, cut once its closing
  // booking has taken the mark and that is committed.
  auto request = import_beside(k.client, k.session, "acme", file, "overwrite");
  ASSERT_TRUE(takeback_wait_until([&] {
    return query_count(k.db, "SELECT COUNT(*) FROM unfinished_long_write_pieces WHERE stored LIKE '%\"moved_marks\"%'") > 0;
  }));
  k.server.terminate(SIGKILL);
  request.join();
  ASSERT_EQ(query_count(k.db, "SELECT COUNT(*) FROM unfinished_long_writes"), 1) << "the import ended before the kill";
  ASSERT_NE(query_count(k.db, mark), closing);

  k.restart();
  EXPECT_EQ(query_count(k.db, "SELECT COUNT(*) FROM unfinished_long_writes"), 0);
  EXPECT_EQ(query_count(k.db, mark), closing);
  EXPECT_EQ(query_count(k.db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), kBookings + 1);
  // The booking is the year's closing booking again: the year's result
  // leaves it out.
  const auto status = k.client.get("/api/v1/yearend/status?company_id=acme", k.session);
  ASSERT_EQ(status.status, 200) << status.body;
  EXPECT_EQ(status.json()["years"][0]["net_result"], fmt::format("{}.00", 121 * kBookings)) << status.body;
}
