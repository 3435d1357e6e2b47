// Reversal: the mirror booking, once only, never of a reversal, checked
// and written as one step.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/dates.hpp"
#include "journal_world_test.hpp"

using namespace morvinta::journal_test;

namespace {

// Each test here posts to this path and then reads the outcome back over HTTP or straight from the
// tables.
const std::string kReverse = "/api/v1/transactions/reverse";

// The server dates a reversal itself, so the expected date is worked out from the same core clock.
// It is the UTC date, which near midnight can differ from the local one. Callers cut the year and
// month out of the text by position, as in "2024-07-09", so its form matters.
std::string today() { return morvinta::core::utc_date(morvinta::core::now()).to_string(); }

// Books 100.00 debit on 8000 against 100.00 credit on 1100 and returns the booking's number. The
// fiscal period stays 2024/6 whatever date is passed, so a caller that varies the date should stay
// within June 2024.
std::int64_t huur(BooksWorld& w, const std::string& date = "2024-06-12") {
  auto b = booking("default", date, 2024, 6,
                   Json::array({line(1, "8000", "100.00", "Debit", date, "Huur"),
                                line(2, "1100", "100.00", "Credit", date, "")}),
                   "Huur juni");
  // The reversal must land in the same journal; the first test checks that it does.
  b["journal_id"] = "MEMO";
  return w.book(b);
}

}  // namespace

TEST(TransactionReverse, MirrorBookingDatedToday) {
  BooksWorld w;
  const auto id = huur(w);
  // No reason is sent, so the answer must carry the default text with the number of the original,
  // "Storno van boeking #1".
  const auto r = w.post(kReverse, Json{{"id", id}});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string reason = "Storno van boeking #" + std::to_string(id);
  // The body is compared as text, which pins the order of the fields too. The numbers 1 and 2 hold
  // because a new world holds no earlier booking in this company.
  EXPECT_EQ(r.body, R"({"status":"reversed","original_id":1,"reversal_id":2,"date":")" + today() +
                        R"(","reason":")" + reason + "\"}");
  const auto reversal = body_of(w.get("/api/v1/transactions/get?id=2"));
  EXPECT_EQ(reversal["journal_id"], "MEMO");
  EXPECT_EQ(reversal["description"], reason);
  EXPECT_EQ(reversal["reverses_id"], 1);
  EXPECT_EQ(reversal["date"], today());
  // This test adds no fiscal period, and the reversal takes its year and period from the date:
  // "2024-07-09" gives 2024 and, as std::stoi drops the leading zero, 7.
  EXPECT_EQ(reversal["fiscal_year"], std::stoi(today().substr(0, 4)));
  EXPECT_EQ(reversal["period_number"], std::stoi(today().substr(5, 2)));
  const Json expected_lines = Json::array(
      {Json{{"line_nr", 1}, {"account_id", "8000"}, {"doc_ref", nullptr}, {"effective_date", today()},
            {"description", "Storno \xE2\x80\x94 Huur"}, {"amount", "100.00"}, {"debit_credit", "Credit"},
            {"relation_id", nullptr}, {"invoice_ref", nullptr}},
       Json{{"line_nr", 2}, {"account_id", "1100"}, {"doc_ref", nullptr}, {"effective_date", today()},
            {"description", "Storno \xE2\x80\x94 "}, {"amount", "100.00"}, {"debit_credit", "Debit"},
            {"relation_id", nullptr}, {"invoice_ref", nullptr}}});
  EXPECT_EQ(reversal["lines"], expected_lines);

  w.api().drain();
  EXPECT_EQ(w.text("SELECT entity_id || '|' || details FROM audit_log WHERE action = 'reverse'"),
            "1|Storno geboekt als #2: " + reason);
  // In SQLite a NULL operand makes the whole || expression NULL, so IFNULL is needed to see that
  // this entry has no user. The original and the reversal each get an audit entry under their own
  // number.
  EXPECT_EQ(w.text("SELECT entity_id || '|' || details || '|' || IFNULL(user_id, 'NULL') FROM audit_log "
                   "WHERE action = 'reversed_from'"),
            "2|Draait boeking #1 terug|NULL");
}

TEST(TransactionReverse, OnceOnlyAndNeverOfAReversal) {
  BooksWorld w;
  const auto id = huur(w);
  // A reason of blanks alone does not stop a reversal. This one becomes booking 2, which the cases
  // below count on.
  EXPECT_EQ(w.post(kReverse, Json{{"id", id}, {"reason", "   "}}).status, 200);
  struct Case {
    Json body;
    int status;
    std::string error;
  };
  const std::vector<Case> cases{
      {Json{{"id", id}}, 400, "error.already_reversed"},
      {Json{{"id", 2}}, 400, "error.cannot_reverse_reversal"},
      {Json{{"id", 77}}, 404, "Transaction '77' not found"},
      {Json{{"id", id}, {"company_id", "acme"}}, 404, "Transaction '1' not found"},
  };
  for (const auto& c : cases) {
    // A refusal must leave the books exactly as they were, so the state is taken anew before each
    // case.
    const auto before = w.books_state();
    const auto r = w.post(kReverse, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
    EXPECT_EQ(body_of(r)["error"], c.error) << c.body.dump();
    EXPECT_EQ(w.books_state(), before);
  }
  // Once the reversal is gone, the booking may be reversed again.
  w.del("/api/v1/transactions/delete?id=2");
  // The deleted number 2 is not handed out again: the next reversal is 3. A reason that holds text
  // comes back with its outer spaces kept.
  EXPECT_EQ(w.post(kReverse, Json{{"id", id}, {"reason", " Dubbel geboekt "}}).body,
            R"({"status":"reversed","original_id":1,"reversal_id":3,"date":")" + today() +
                R"(","reason":" Dubbel geboekt "})");
}

TEST(TransactionReverse, ConcurrentReversalsOfOneBookingPostOne) {
  BooksWorld w;
  constexpr int kAttempts = 6;
  for (int round = 0; round < 3; ++round) {
    // Each round reverses a new booking, dated 10, 11 or 12 June.
    const auto id = huur(w, "2024-06-1" + std::to_string(round));
    // The vector has its full size before a thread starts, so each thread writes an element of its
    // own without a lock. Growing it inside the threads would be a data race.
    std::vector<int> statuses(kAttempts);
    std::vector<std::thread> threads;
    for (int i = 0; i < kAttempts; ++i) {
      // The index is captured by value because the loop goes on changing i; the rest is captured
      // by reference and outlives the threads, which are joined in the same round.
      threads.emplace_back([&, i] { statuses[i] = w.post(kReverse, Json{{"id", id}}).status; });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1) << "round " << round;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 400), kAttempts - 1) << "round " << round;
    // The statuses show what the callers were told, this count what was stored.
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE reverses_id = ?1", {std::to_string(id)}), 1);
  }
  // The refused reversals drew no numbers: the bookings are numbered without gaps.
  EXPECT_EQ(w.count("SELECT MAX(id) FROM transactions"), w.count("SELECT COUNT(*) FROM transactions"));
}

TEST(TransactionReverse, TodaysPeriodDecides) {
  BooksWorld w;
  const int year = std::stoi(today().substr(0, 4));
  const auto id = huur(w);
  w.add_period("default", 2024, 6, "2024-06-01", "2024-06-30", true);  // the source's period is closed
  // Today lies in a fiscal period with another number: the reversal is booked there.
  w.add_period("default", year + 1, 13, today(), today());
  // Closing June 2024 does not stop the reversal, since it is booked under today's period and not
  // the source's.
  const auto r = w.post(kReverse, Json{{"id", id}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(w.text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE id = 2"),
            std::to_string(year + 1) + "/13");
  // With the reversal still there, the next attempt could be refused as already reversed; deleting
  // it leaves the closed period as the reason.
  w.del("/api/v1/transactions/delete?id=2");
  w.close_period("default", year + 1, 13);
  const auto before = w.books_state();
  const auto closed = w.post(kReverse, Json{{"id", id}});
  EXPECT_EQ(closed.status, 403);
  EXPECT_EQ(body_of(closed)["error_params"], (Json{{"year", year + 1}, {"period", 13}}));
  EXPECT_EQ(w.books_state(), before);
}

TEST(TransactionReverse, ForeignCurrencyIsCopied) {
  BooksWorld w;
  auto b = simple_booking("default", "2024-06-12", "10.00");
  b["currency"] = "USD";
  b["exchange_rate"] = "0.9";
  const auto id = w.book(b);
  ASSERT_EQ(w.post(kReverse, Json{{"id", id}}).status, 200);
  const auto reversal = body_of(w.get("/api/v1/transactions/get?id=2"));
  EXPECT_EQ(reversal["currency"], "USD");
  EXPECT_EQ(reversal["exchange_rate"], "0.9");
  // The base amount follows from the copied rate: 10.00 at 0.9 is 9.00.
  EXPECT_EQ(reversal["lines"][0]["base_amount"], "9.00");
  // The array form may leave the reason off; one element is too few.
  EXPECT_EQ(w.post(kReverse, Json::array({nullptr, 2})).status, 400);
  // Two elements are read as a request and refused with 400, for booking 2 is itself a reversal.
  // One element fails while the body is being read, hence 422.
  const auto short_array = w.post(kReverse, Json::array({nullptr}));
  EXPECT_EQ(short_array.status, 422);
  EXPECT_NE(short_array.body.find("invalid length 1, expected struct ReverseBody with 3 elements"), std::string::npos)
      << short_array.body;
}
