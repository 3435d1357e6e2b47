// A large journal batch and a large entry import through the real server:
// they write in short transactions, so single bookings sent meanwhile are
// answered while they run, and a failure of the database part-way leaves
// nothing of them, nor a record of them as unfinished.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "journal_world_test.hpp"
#include "storage-sqlite/pause_points.hpp"
#include "support/parallel.hpp"

using namespace morvinta::journal_test;

namespace {

constexpr int kRows = 3000;

std::string description_of(int i) { return "Lang " + std::to_string(i); }

Json batch_body() {
  Json items = Json::array();
  for (int i = 0; i < kRows; ++i) {
    items.push_back({{"date", "2025-03-14"},
                     {"journal_id", "MEMO"},
                     {"description", description_of(i)},
                     {"expense_account_id", "4000"},
                     {"counter_account_id", "1100"},
                     {"amount", "12.50"}});
  }
  return {{"items", std::move(items)}};
}

Json import_body() {
  Json entries = Json::array();
  for (int i = 0; i < kRows; ++i) {
    entries.push_back({{"date", "2025-03-14"},
                       {"description", description_of(i)},
                       {"lines", Json::array({{{"account_id", "4000"}, {"debit", "12.50"}},
                                              {{"account_id", "1100"}, {"credit", "12.50"}}})}});
  }
  return {{"entries", std::move(entries)}};
}

struct LongWorld : BooksWorld {
  LongWorld() {
    for (const auto* a : {"4000", "1100"}) add_account("default", a);
  }
  std::int64_t long_bookings() { return count("SELECT COUNT(*) FROM transactions WHERE description LIKE 'Lang %'"); }
};

struct LongRequest {
  const char* name;
  std::string path;
  Json body;
};

const LongRequest kLongRequests[] = {
    {"journal batch", "/api/v1/journals/book-batch", batch_body()},
    {"entry import", "/api/v1/journals/import-entries", import_body()},
};

}  // namespace

TEST(JournalLongWrites, SingleBookingsAreAnsweredWhileALongRequestRuns) {
  for (const auto& c : kLongRequests) {
    LongWorld w;
    const auto run = morvinta::harness::send_beside_long_request(
        [&] { return w.post(c.path, c.body); }, [&] { return w.long_bookings() > 0; }, 6,
        [&](std::size_t) { return w.post("/api/v1/journals/book?force=true", simple_booking("default", "2025-04-01", "3.00")); });
    ASSERT_EQ(run.long_reply.status, 200) << c.name << ": " << run.long_reply.body;
    EXPECT_EQ(w.long_bookings(), kRows) << c.name;
    for (const auto& r : run.others) EXPECT_EQ(r.status, 200) << c.name << ": " << r.body;
    EXPECT_GT(run.sent_while_running, 0u) << c.name << ": the long request ended before the others came";
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE description NOT LIKE 'Lang %'"), 6) << c.name;
  }
}

TEST(JournalLongWrites, ADatabaseFailurePartWayLeavesNothingOfTheRequest) {
  for (const auto& c : kLongRequests) {
    LongWorld w;
    // A fault that ends the whole transaction, met only by the last row,
    // after earlier parts of the request have been committed.
    w.exec("CREATE TRIGGER fail_last BEFORE INSERT ON transactions WHEN NEW.description = '" +
           description_of(kRows - 1) + "' BEGIN SELECT RAISE(ROLLBACK, 'disk trouble'); END");
    const std::string before = w.books_state();
    const auto r = w.post(c.path, c.body);
    EXPECT_EQ(r.status, 500) << c.name << ": " << r.body;
    EXPECT_EQ(w.books_state(), before) << c.name;
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM unfinished_long_writes"), 0) << c.name;
    // Mended, the same request books every row.
    w.exec("DROP TRIGGER fail_last");
    const auto again = w.post(c.path, c.body);
    ASSERT_EQ(again.status, 200) << c.name << ": " << again.body;
    EXPECT_EQ(w.long_bookings(), kRows) << c.name;
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM unfinished_long_writes"), 0) << c.name;
  }
}

// A long request into a company purged while it ran is refused, and takes
// back only what it stored itself: a company made again under the same id
// right after the purge keeps every booking it was answered for, and its
// numbering goes on unbroken. The request is held between two of its
// transactions while the purge and the new company's bookings happen.
TEST(JournalLongWrites, ARequestCutByAPurgeLeavesTheCompanyMadeAgainUnderItsIdWhole) {
  for (const auto& c : kLongRequests) {
    SCOPED_TRACE(c.name);
    LongWorld w;
    const auto make_company = [&] {
      ASSERT_EQ(w.post("/api/v1/companies", Json{{"id", "pb"}, {"name", "Pb"}}).status, 200);
      for (const auto* a : {"4000", "1100"}) w.add_account("pb", a);
      w.add_journal("pb", "MEMO");
      w.add_calendar_year("pb", 2025);
    };
    make_company();
    Json body = c.body;
    body["company_id"] = "pb";

    HttpResult refused;
    std::jthread request;  // joined after the hold ends, also when an assertion fails
    {
      morvinta::storage::PausePoints::Hold between(w.api().pool().pause_points(),
                                                  std::string(morvinta::storage::kLongWriteCommitted));
      request = std::jthread([&] { refused = w.post(c.path, body); });
      ASSERT_TRUE(between.wait_reached(std::chrono::minutes(5))) << "the request never committed a part";
      ASSERT_GT(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'pb'"), 0);

      const auto purged = w.api().client().request("POST", "/api/v1/companies/purge?company_id=pb&confirm=YES", "",
                                                   w.as_admin());
      ASSERT_EQ(purged.status, 200) << purged.body;
      make_company();
      EXPECT_EQ(w.book(simple_booking("pb", "2025-05-01", "7.00")), 1);
      EXPECT_EQ(w.book(simple_booking("pb", "2025-05-02", "8.00")), 2);
    }
    request.join();
    EXPECT_EQ(refused.status, 404) << refused.body;
    EXPECT_NE(refused.body.find("Company 'pb' not found"), std::string::npos) << refused.body;

    EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'pb'"), 2);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'pb'"), 4);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'pb' AND description LIKE 'Lang %'"), 0);
    EXPECT_EQ(w.book(simple_booking("pb", "2025-05-03", "9.00")), 3);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM unfinished_long_writes"), 0);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM unfinished_long_write_pieces"), 0);
  }
}
