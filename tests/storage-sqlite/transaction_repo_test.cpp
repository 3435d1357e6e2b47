/*
 * Runs the transaction repository and the company sequence against a test database and checks them
 * from two sides: through what the repository reads back and through raw SQL on the tables.
 * Numbers are drawn per company from 1, so the tests name bookings by the order in which they
 * insert them. Raw updates put rows into states such as unposted or approved before the repository
 * is called again. Expected failures are caught by api_error and judged by their kind or text.
 */
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "storage-sqlite/sequence_repo.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using core::DebitCredit;
using storage::Pagination;
using storage::TransactionFilter;

// The books keep every line on an account of its company's chart.
struct TransactionRepo : BooksTest {
  void SetUp() override {
    BooksTest::SetUp();
    for (const char* company : {"acme", "other"}) {
      for (const char* account : {"1000", "1300", "1600", "1630", "4000", "4100"}) add_account(company, account, "Rekening");
    }
  }
};

TEST_F(TransactionRepo, InsertDrawsTheNumberAndStoresEveryValueAsWritten) {
  auto first = booking("acme", 2024, 3,
                       {line(2, "1000", "100.5", DebitCredit::Credit), line(1, "4000", "100.50", DebitCredit::Debit)});
  // A caller's id has no effect: 500 goes in and the booking gets 1.
  first.id = 500;
  first.lines[1].doc_ref = "F-1";
  first.lines[1].relation_id = "R1";
  first.lines[1].invoice_ref = "2024-001";
  EXPECT_EQ(storage::insert_transaction(pool(), first), 1);

  auto second = simple_booking("acme", 2024, 3, "10");
  second.currency = "USD";
  second.exchange_rate = core::Decimal::parse("1.0850");
  second.reverses_id = 1;
  second.lines[0].base_amount = core::Decimal::parse("10.85");
  EXPECT_EQ(storage::insert_transaction(pool(), second), 2);
  EXPECT_EQ(storage::insert_transaction(pool(), simple_booking("other", 2024, 3, "1")), 1);  // its own counter

  // The last part joins three columns: is_posted 1, is_private 0 and review_status open read as
  // 10open.
  EXPECT_EQ(column("SELECT currency || '|' || IFNULL(exchange_rate, 'NULL') || '|' || IFNULL(reverses_id, 'NULL') || "
                   "'|' || is_posted || is_private || review_status FROM transactions WHERE company_id = 'acme' ORDER BY id"),
            (std::vector<std::string>{"EUR|NULL|NULL|10open", "USD|1.0850|1|10open"}));
  // By rowid the lines show in the order they were given, 2 before 1, and the amounts keep their
  // zeros: 100.5 and 100.50 stay different texts.
  EXPECT_EQ(column("SELECT line_nr || ':' || amount FROM transaction_lines WHERE company_id = 'acme' AND "
                   "transaction_id = 1 ORDER BY rowid"),
            (std::vector<std::string>{"2:100.5", "1:100.50"}));

  const auto read = storage::get_transaction(pool(), "acme", 1);
  ASSERT_TRUE(read);
  auto expected = first;
  expected.id = 1;
  std::swap(expected.lines[0], expected.lines[1]);  // read back in line_nr order
  EXPECT_EQ(*read, expected);
  // The text is checked too, so the trailing zero counts whatever the equality of decimals makes
  // of it.
  EXPECT_EQ(read->lines[0].amount.to_string(), "100.50");

  const auto foreign = storage::get_transaction(pool(), "acme", 2);
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->currency, "USD");
  EXPECT_EQ(foreign->exchange_rate->to_string(), "1.0850");
  EXPECT_EQ(foreign->reverses_id, 1);
  EXPECT_EQ(foreign->lines[0].base_amount->to_string(), "10.85");
  EXPECT_EQ(storage::get_transaction(pool(), "acme", 99), std::nullopt);
}

TEST_F(TransactionRepo, AFailedInsertStoresNothingAndDrawsNoNumber) {
  EXPECT_EQ(storage::insert_transaction(pool(), simple_booking("acme", 2024, 1, "5")), 1);
  auto broken = simple_booking("acme", 2024, 1, "5");
  broken.lines[1].line_nr = 1;
  const auto e = api_error([&] { storage::insert_transaction(pool(), broken); });
  EXPECT_EQ(e.kind(), core::ApiErrorKind::Storage);
  EXPECT_NE(e.text().find("UNIQUE constraint failed: transaction_lines"), std::string::npos) << e.text();
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines"), 2);
  // The failed attempt gave its number back: the next booking gets 2, not 3.
  EXPECT_EQ(storage::insert_transaction(pool(), simple_booking("acme", 2024, 1, "5")), 2);
}

TEST_F(TransactionRepo, ListFiltersSortsAndPages) {
  struct Seed {
    std::string journal;
    std::int32_t year;
    std::uint8_t period;
    const char* date;
    const char* description;
  };
  // Inserted in this order, the bookings get ids 1 to 5, which the cases below expect.
  for (const auto& s : std::vector<Seed>{{"MEM", 2024, 3, "2024-03-31", "Huur maart"},
                                         {"BANK", 2024, 3, "2024-03-01", "HUUR april"},
                                         {"MEM", 2024, 4, "2024-04-02", "Omzet 50%"},
                                         {"BANK", 2023, 12, "2023-12-31", "Afschrift"},
                                         {"MEM", 2024, 3, "2024-03-31", "Correctie"}}) {
    auto t = simple_booking("acme", s.year, s.period, "1");
    t.journal_id = s.journal;
    t.date = core::Date::parse(s.date);
    t.description = s.description;
    storage::insert_transaction(pool(), t);
  }
  storage::insert_transaction(pool(), simple_booking("other", 2024, 3, "1"));
  // Only booking 5 is unposted, which is why posted_only yields 4, 3, 2, 1.
  exec("UPDATE transactions SET is_posted = 0 WHERE company_id = 'acme' AND id = 5");

  struct Case {
    const char* name;
    TransactionFilter filter;
    Pagination page;
    std::vector<std::int64_t> expected;
    // Counts the matches on all pages: two items per page still give a total of 5.
    std::int64_t total;
  };
  const auto d = [](const char* text) { return std::optional(core::Date::parse(text)); };
  const auto sorted = [](std::optional<std::string> by, std::optional<std::string> dir) {
    return Pagination{std::move(by), std::move(dir), 1, 50};
  };
  const Pagination all{{}, {}, 1, 50};
  // An unknown key falls back to id but keeps its direction, so Date with asc gives 1 to 5; an
  // unknown direction means descending. As a wildcard, r%a would match bookings 1 and 2 (Huur
  // maart, HUUR april), so the empty result shows that the percent sign is taken literally. Page 2
  // of size 2 skips 5 and 4 and gives 3 and 2.
  const std::vector<Case> cases{
      {"newest number first", {}, all, {5, 4, 3, 2, 1}, 5},
      {"by date ascending", {}, sorted("date", "asc"), {4, 2}, 5},  // first two; the two of 03-31 tie
      {"ASC is not asc", {}, sorted({}, "ASC"), {5, 4, 3, 2, 1}, 5},
      {"Date is not date", {}, sorted("Date", "asc"), {1, 2, 3, 4, 5}, 5},
      {"id is the default key", {}, sorted("id", "asc"), {1, 2, 3, 4, 5}, 5},
      {"by description", {}, sorted("description", "asc"), {4, 5, 2, 1, 3}, 5},
      {"journal", {.journal_id = "BANK"}, all, {4, 2}, 2},
      {"year and period", {.fiscal_year = 2024, .period_number = 3}, all, {5, 2, 1}, 3},
      {"search ignores ASCII case", {.search = "huur"}, all, {2, 1}, 2},
      {"% in the search is no wildcard", {.search = "r%a"}, all, {}, 0},
      {"empty search", {.search = ""}, all, {5, 4, 3, 2, 1}, 5},
      {"one day", {.date_from = d("2024-03-31"), .date_to = d("2024-03-31")}, all, {5, 1}, 2},
      {"from a day on", {.date_from = d("2024-03-02")}, all, {5, 3, 1}, 3},
      {"posted only", {.posted_only = true}, all, {4, 3, 2, 1}, 4},
      {"second page", {}, {{}, {}, 2, 2}, {3, 2}, 5},
      {"page 0 reads as page 1", {}, {{}, {}, 0, 2}, {5, 4}, 5},
      {"per_page 0", {}, {{}, {}, 1, 0}, {}, 5},
  };
  for (const auto& c : cases) {
    const auto page = storage::list_transactions(pool(), "acme", c.filter, c.page);
    std::vector<std::int64_t> ids;
    for (const auto& t : page.items) {
      ids.push_back(t.id);
      EXPECT_EQ(t.lines.size(), 2u) << c.name;
    }
    // Bookings 1 and 5 share 2024-03-31 and may come in either order, so just the two earliest
    // ids, 4 and 2, are compared.
    if (std::string(c.name) == "by date ascending") ids.resize(2);
    EXPECT_EQ(ids, c.expected) << c.name;
    EXPECT_EQ(page.total, c.total) << c.name;
  }
}

TEST_F(TransactionRepo, UpdateReplacesHeaderAndLines) {
  auto t = simple_booking("acme", 2024, 3, "10");
  // No booking 7 exists; the insert stores the reference all the same.
  t.reverses_id = 7;
  t.id = storage::insert_transaction(pool(), t);
  exec("UPDATE transactions SET is_posted = 0, review_status = 'approved'");

  t.description = "gewijzigd";
  t.fiscal_year = 2025;
  t.period_number = 1;
  t.currency = "GBP";
  t.reverses_id.reset();
  // One line numbered 7 takes the place of the two old ones, so the update must drop lines whose
  // numbers are absent from the new set.
  t.lines = {line(7, "4100", "3", DebitCredit::Debit)};
  storage::update_transaction(pool(), t);
  const auto read = storage::get_transaction(pool(), "acme", t.id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->description, "gewijzigd");
  EXPECT_EQ(read->fiscal_year, 2025);
  EXPECT_EQ(read->currency, "GBP");
  EXPECT_EQ(read->reverses_id, 7);  // not rewritten by an update
  EXPECT_EQ(read->lines, t.lines);
  EXPECT_EQ(text("SELECT is_posted || review_status FROM transactions"), "0approved");

  t.lines.clear();
  storage::update_transaction(pool(), t);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines"), 0);

  // With no header 99 in the table, the update fails on the foreign key and does not pass
  // silently.
  auto missing = simple_booking("acme", 2024, 3, "1");
  missing.id = 99;
  const auto e = api_error([&] { storage::update_transaction(pool(), missing); });
  EXPECT_NE(e.text().find("FOREIGN KEY constraint failed"), std::string::npos) << e.text();
}

// The guard's exception must reach the caller with its text intact and leave no header behind.
TEST_F(TransactionRepo, AGuardRunsInsideTheWriteAndCanStopIt) {
  const auto e = api_error([&] {
    storage::insert_transaction(pool(), simple_booking("acme", 2024, 1, "5"),
                                [](storage::Lease&) { throw core::ApiError::validation("stop"); });
  });
  EXPECT_EQ(e.text(), "stop");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
}

TEST_F(TransactionRepo, DeleteTakesTheLinesAlong) {
  const auto id = storage::insert_transaction(pool(), simple_booking("acme", 2024, 1, "5"));
  storage::insert_transaction(pool(), simple_booking("acme", 2024, 1, "6"));
  storage::delete_transaction(pool(), "acme", id);
  // Deleting a number that is already gone is no error.
  storage::delete_transaction(pool(), "acme", id);
  storage::delete_transaction(pool(), "other", 2);  // another company's number
  EXPECT_EQ(column("SELECT transaction_id || ':' || line_nr FROM transaction_lines ORDER BY 1"),
            (std::vector<std::string>{"2:1", "2:2"}));
}

using Sequences = BooksTest;

TEST_F(Sequences, ConcurrentDrawsAreDistinctAndWithoutGaps) {
  EXPECT_EQ(storage::next_sequence_value(pool(), "acme"), 1);
  EXPECT_EQ(storage::next_sequence_value(pool(), "acme"), 2);
  EXPECT_EQ(storage::next_sequence_value(pool(), "other"), 1);
  exec("UPDATE sequences SET value = 41 WHERE company_id = 'other'");
  // The draw adds one to the stored value and returns the result: 41 becomes 42.
  EXPECT_EQ(storage::next_sequence_value(pool(), "other"), 42);

  constexpr int kThreads = 4;
  constexpr int kDraws = 20;
  std::vector<std::vector<std::int64_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop changes it; each thread appends to its own inner
    // vector, so drawn needs no lock.
    threads.emplace_back([&, i] {
      for (int n = 0; n < kDraws; ++n) drawn[i].push_back(storage::next_sequence_value(pool(), "acme"));
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::int64_t> all;
  for (const auto& d : drawn) all.insert(d.begin(), d.end());
  // 80 different values between 3 and 82, after the 1 and 2 drawn above, leave room for neither a
  // duplicate nor a gap.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kDraws));
  EXPECT_EQ(*all.begin(), 3);
  EXPECT_EQ(*all.rbegin(), 2 + kThreads * kDraws);

  const auto e = api_error([&] { storage::next_sequence_value(pool(), "nobody"); });
  EXPECT_NE(e.text().find("company_id does not reference an existing company"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sequences WHERE company_id = 'nobody'"), 0);
}

}  // namespace
}  // namespace morvinta::books_test
