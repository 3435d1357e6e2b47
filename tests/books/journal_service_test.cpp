/*
 * Checks that a booking is refused for the right reason and that a refusal leaves the books as
 * they were. The pure validation is tested first, on bookings built in memory. The later tests go
 * through the pool: they post bookings, close or reopen periods around them, and then try to
 * create, change or delete. Refusals are judged by the error's kind and its details, and
 * afterwards stored rows or the drawn booking number are read back. Bookings are posted before
 * their period is closed, because a closed period refuses new ones.
 */
#include <gtest/gtest.h>

#include <functional>

#include "books/journal_service.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using core::ApiErrorKind;
using core::DebitCredit;
using core::PeriodStatus;

TEST(ValidateTransaction, FirstFaultWins) {
  struct Case {
    const char* name;
    std::vector<core::TransactionLine> lines;
    ApiErrorKind kind;
    std::string text;  // the Validation text, or "debit/credit" of NotBalanced
  };
  // Takes the line by value, so the account can be replaced without a builder for faulty lines.
  // The account passed in may be empty or hold just whitespace.
  auto blank = [](core::TransactionLine l, std::string account) {
    l.account_id = std::move(account);
    return l;
  };
  // A case with two faults fixes the order of the checks: amount -1 on a blank account must report
  // the amount. A no-break space counts as blank, like a space or tab. Totals are compared
  // exactly, so 100.00 against 100.001 is refused, and they keep their written scale in the error.
  // A side without lines totals a bare 0, hence 12.5/0.
  const std::vector<Case> cases{
      {"no lines", {}, ApiErrorKind::Validation, "Transaction must have at least one line"},
      {"negative amount, by line number",
       {line(10, "4000", "5.00", DebitCredit::Debit), line(20, "1000", "-5.00", DebitCredit::Credit)},
       ApiErrorKind::Validation, "Line 20 has negative amount -5.00"},
      {"blank account", {blank(line(3, "", "1", DebitCredit::Debit), " \t\u00a0 ")}, ApiErrorKind::Validation,
       "Line 3 has empty account_id"},
      {"the amount is checked before the account",
       {blank(line(4, "", "-1", DebitCredit::Debit), "")}, ApiErrorKind::Validation,
       "Line 4 has negative amount -1"},
      {"lines are checked in order",
       {blank(line(1, "", "1", DebitCredit::Debit), ""), line(2, "1000", "-1", DebitCredit::Credit)},
       ApiErrorKind::Validation, "Line 1 has empty account_id"},
      {"not balanced",
       {line(1, "4000", "100.00", DebitCredit::Debit), line(2, "1000", "99.99", DebitCredit::Credit)},
       ApiErrorKind::NotBalanced, "100.00/99.99"},
      {"no tolerance",
       {line(1, "4000", "100.00", DebitCredit::Debit), line(2, "1000", "100.001", DebitCredit::Credit)},
       ApiErrorKind::NotBalanced, "100.00/100.001"},
      {"one side only", {line(1, "4000", "12.5", DebitCredit::Debit)}, ApiErrorKind::NotBalanced, "12.5/0"},
  };
  for (const auto& c : cases) {
    const auto e = api_error([&] { books::validate_transaction(booking("acme", 2024, 1, c.lines)); });
    EXPECT_EQ(e.kind(), c.kind) << c.name;
    // NotBalanced carries its two totals apart from the text, so they are joined here to let one
    // column of the table serve both kinds.
    EXPECT_EQ(c.kind == ApiErrorKind::NotBalanced ? e.debit() + "/" + e.credit() : e.text(), c.text) << c.name;
  }

  // Balance goes by value and not by scale: 60 + 40.0 equals 100.00. A single zero line balances
  // because both sides are 0, and -0.00 does not count as negative. No chart is consulted here, so
  // account 4100 needs no setup.
  const std::vector<std::vector<core::TransactionLine>> valid{
      {line(1, "4000", "100", DebitCredit::Debit), line(2, "1000", "100.00", DebitCredit::Credit)},
      {line(1, "4000", "60", DebitCredit::Debit), line(2, "4100", "40.0", DebitCredit::Debit),
       line(3, "1000", "100.00", DebitCredit::Credit)},
      {line(1, "4000", "0", DebitCredit::Debit), line(2, "1000", "0.00", DebitCredit::Credit)},
      {line(1, "4000", "0", DebitCredit::Debit)},
      {line(1, "4000", "-0.00", DebitCredit::Credit)},
      {line(1, "4000", "5", DebitCredit::Debit), line(1, "1000", "5", DebitCredit::Credit)},  // repeats are the table's concern
  };
  for (const auto& lines : valid) EXPECT_NO_THROW(books::validate_transaction(booking("acme", 2024, 1, lines)));
}

class JournalService : public BooksTest {
 protected:
  void SetUp() override {
    BooksTest::SetUp();
    // Posting refuses an account missing from the company's chart, so both sides of the fixture's
    // default booking must exist before a test posts one.
    add_account("acme", "4000", "Kosten");
    add_account("acme", "1000", "Kas", core::AccountType::Balance);
    // The journal the fixture's bookings name.
    exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEM', 'Memo', 'Memorial')");
  }
  // The last booking number drawn for acme, or 0 while no row exists. The query names no sequence,
  // so it relies on acme having a single one.
  std::int64_t sequence() {
    const auto v = text("SELECT value FROM sequences WHERE company_id = 'acme'");
    return v == "<none>" ? 0 : std::stoll(v);
  }
};

TEST_F(JournalService, CreatePostsUnlessThePeriodIsClosed) {
  add_period("acme", 2024, 1, PeriodStatus::Open);
  add_period("acme", 2024, 2, PeriodStatus::Closed);

  EXPECT_EQ(books::create_transaction(pool(), simple_booking("acme", 2024, 1, "10")), 1);
  EXPECT_EQ(books::create_transaction(pool(), simple_booking("acme", 2024, 3, "10")), 2);  // no period row at all

  const auto closed = api_error([&] { books::create_transaction(pool(), simple_booking("acme", 2024, 2, "10")); });
  EXPECT_EQ(closed.kind(), ApiErrorKind::PeriodClosed);
  EXPECT_EQ(closed.year(), 2024);
  EXPECT_EQ(closed.period(), 2);
  EXPECT_EQ(sequence(), 2);  // refused before a number was drawn

  // Period 1 is open, so the missing lines are the sole ground for refusal. The number must stay
  // at 2 here too.
  const auto invalid = api_error([&] { books::create_transaction(pool(), booking("acme", 2024, 1, {})); });
  EXPECT_EQ(invalid.kind(), ApiErrorKind::Validation);
  EXPECT_EQ(sequence(), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 2);

  auto stored = storage::get_transaction(pool(), "acme", 1);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->lines.size(), 2u);
}

TEST_F(JournalService, UpdateChecksTheStoredAndTheNewPeriod) {
  add_period("acme", 2024, 1, PeriodStatus::Open);
  add_period("acme", 2024, 2, PeriodStatus::Open);
  add_period("acme", 2024, 3, PeriodStatus::Open);
  const auto in_one = books::create_transaction(pool(), simple_booking("acme", 2024, 1, "10"));
  const auto in_two = books::create_transaction(pool(), simple_booking("acme", 2024, 2, "10"));
  // Closed after posting, since period 2 must already hold a booking for the cases that start
  // inside a closed period.
  storage::close_fiscal_period(pool(), "acme", 2024, 2);
  storage::close_fiscal_period(pool(), "acme", 2024, 3);

  struct Case {
    const char* name;
    std::int64_t id;
    std::uint8_t new_period;
    // The period the error must name; empty means the change goes through.
    std::optional<int> refused_period;
  };
  // The order matters. The refused cases come first, while both bookings still hold amount 10,
  // which the loop checks. The fourth case then moves in_one to period 4, where the fifth rewrites
  // it. Period 4 has no row and counts as open.
  const std::vector<Case> cases{
      {"rewritten inside its closed period", in_two, 2, 2},
      {"moved out of a closed period", in_two, 1, 2},
      {"moved into a closed period", in_one, 3, 3},
      {"moved into an open period", in_one, 4, {}},
      {"rewritten in an open period", in_one, 4, {}},
  };
  for (const auto& c : cases) {
    auto changed = simple_booking("acme", 2024, c.new_period, "25");
    changed.id = c.id;
    changed.description = c.name;
    if (!c.refused_period) {
      books::update_transaction_checked(pool(), changed);
      EXPECT_EQ(storage::get_transaction(pool(), "acme", c.id)->description, c.name);
      continue;
    }
    const auto e = api_error([&] { books::update_transaction_checked(pool(), changed); });
    EXPECT_EQ(e.kind(), ApiErrorKind::PeriodClosed) << c.name;
    EXPECT_EQ(e.year(), 2024) << c.name;
    EXPECT_EQ(e.period(), *c.refused_period) << c.name;
    const auto stored = storage::get_transaction(pool(), "acme", c.id);
    // The description was set to the case name, so finding it stored would mean the refused change
    // was written.
    EXPECT_NE(stored->description, c.name);
    EXPECT_EQ(stored->lines[0].amount.to_string(), "10") << c.name;
  }

  // Neither in_one's present period nor the new one is closed by now, so 1 against 2 can fail on
  // balance alone.
  auto unbalanced = simple_booking("acme", 2024, 4, "1");
  unbalanced.id = in_one;
  unbalanced.lines[1].amount = core::Decimal::parse("2");
  EXPECT_EQ(api_error([&] { books::update_transaction_checked(pool(), unbalanced); }).kind(),
            ApiErrorKind::NotBalanced);
}

TEST_F(JournalService, DeleteChecksTheStoredPeriod) {
  add_period("acme", 2024, 1, PeriodStatus::Open);
  const auto id = books::create_transaction(pool(), simple_booking("acme", 2024, 1, "10"));
  const auto keep = books::create_transaction(pool(), simple_booking("acme", 2024, 1, "11"));
  storage::close_fiscal_period(pool(), "acme", 2024, 1);

  const auto e = api_error([&] { books::delete_transaction_checked(pool(), "acme", id); });
  EXPECT_EQ(e.kind(), ApiErrorKind::PeriodClosed);
  EXPECT_EQ(e.period(), 1);
  EXPECT_TRUE(storage::get_transaction(pool(), "acme", id));

  // Reopening lets the same delete succeed, which shows that the closed period was what stopped
  // it.
  exec("UPDATE fiscal_periods SET status = 'Open'");
  books::delete_transaction_checked(pool(), "acme", id);
  books::delete_transaction_checked(pool(), "acme", id);  // gone already: no error
  books::delete_transaction_checked(pool(), "acme", 999);
  EXPECT_EQ(storage::get_transaction(pool(), "acme", id), std::nullopt);
  EXPECT_TRUE(storage::get_transaction(pool(), "acme", keep));
  // The two lines left belong to the kept booking; those of the deleted one went with it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines"), 2);
}

TEST_F(JournalService, EveryWriteRefusesAnAccountOutsideTheCompanysChart) {
  // The number exists, but in another company's chart, so a lookup by account number alone would
  // wrongly accept it.
  add_account("default", "4100", "Kosten van een ander");
  const auto stored = books::create_transaction(pool(), simple_booking("acme", 2024, 1, "10"));
  // Folds line count and last number into one value: two lines and number 1 give 2001. A create
  // that slipped through would make it 4002.
  const auto before = count("SELECT COUNT(*) FROM transaction_lines") * 1000 + sequence();
  struct Case {
    const char* name;
    std::string debit, credit, refused;
  };
  const std::vector<Case> cases{
      {"unknown account", "4000", "9999", "9999"},
      {"another company's account", "4100", "1000", "4100"},
      {"the first unknown in line order", "8888", "7777", "8888"},
      {"accounts are compared exactly", "4000 ", "1000", "4000 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto booking = simple_booking("acme", 2024, 1, "10", c.debit, c.credit);
    auto changed = booking;
    changed.id = stored;
    const std::vector<std::function<void()>> writes{
        [&] { books::create_transaction(pool(), booking); },
        [&] { books::update_transaction_checked(pool(), changed); },
        [&] {
          auto lease = pool().acquire();
          books::create_transaction_in(lease, booking);
        },
    };
    for (const auto& write : writes) {
      const auto e = api_error(write);
      EXPECT_EQ(e.kind(), ApiErrorKind::NotFound);
      // The quotes are part of the search, so '4000 ' with its trailing space is not satisfied by
      // a message naming '4000'.
      EXPECT_NE(e.display().find("'" + c.refused + "'"), std::string::npos) << e.display();
      EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines") * 1000 + sequence(), before);
    }
  }
  // An update swapping two lines for two would leave the combined count unchanged, so the stored
  // credit account is read as well.
  EXPECT_EQ(storage::get_transaction(pool(), "acme", stored)->lines[1].account_id, "1000");
}

}  // namespace
}  // namespace morvinta::books_test
