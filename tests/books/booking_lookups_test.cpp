// The lookups that the bookings of one transaction share answer each
// booking as it would be answered alone: what may change with the bookings
// stored beside it (the plan of a year not yet made, laid out around a
// stored neighbour once that holds a booking) is asked again, and what was
// found missing is never taken as found.
#include <gtest/gtest.h>

#include "books/booking_dates.hpp"
#include "books/booking_lookups.hpp"
#include "books/posting.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/write_transaction.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using core::DebitCredit;

class BookingLookupsRun : public BooksTest {
 protected:
  void SetUp() override {
    BooksTest::SetUp();
    exec(
        "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEM', 'Memoriaal', "
        "'Memorial')");
    add_account("acme", "4000", "Kosten");
    add_account("acme", "1000", "Kas", core::AccountType::Balance);
    // 2024 is stored from a start month of July (2024-07-01..2025-06-30),
    // then the start month becomes January: the plan of 2025 runs from
    // July, around 2024, whether or not 2024 holds a booking.
    auto lease = pool().acquire();
    storage::WriteTransaction tx(lease);
    storage::generate_fiscal_periods(lease, "acme", 2024, 7);
    tx.commit();
  }

  static core::Transaction dated(const std::string& day, const std::string& account = "4000",
                                 const std::string& journal = "MEM") {
    auto b = simple_booking("acme", 0, 1, "10.00", account, "1000");
    b.journal_id = journal;
    b.date = core::Date::parse(day);
    for (auto& l : b.lines) l.effective_date = b.date;
    return b;
  }
};

TEST_F(BookingLookupsRun, APlanLaysAYearAroundItsStoredNeighbourBeforeAndAfterItHoldsABooking) {
  auto lease = pool().acquire();
  storage::WriteTransaction tx(lease);
  books::BookingLookups known(lease, "acme");
  std::vector<books::AfterCommit> mails;
  struct Row {
    const char* date;
    books::PeriodSlot period;
    bool placed_by_plan;
  };
  // Each row in the order booked, with the period it gets booked alone at
  // that point.
  const std::vector<Row> rows{
      {"2025-09-15", {2025, 3}, true},   // 2024 empty: 2025 runs from July, around 2024
      {"2024-10-01", {2024, 4}, false},  // stored: 2024 now holds a booking
      {"2025-09-15", {2025, 3}, true},   // 2025 runs from July, around 2024
      {"2025-02-10", {2024, 8}, false},  // a day 2024 holds
  };
  for (const auto& row : rows) {
    auto b = dated(row.date);
    const auto id = journal::post_dated_booking_alone(pool(), lease, b, {}, mails, &known);
    const books::PeriodSlot got{b.fiscal_year, b.period_number};
    EXPECT_EQ(got, row.period) << row.date << ": " << got.fiscal_year << "/" << got.period_number;
    SQLite::Statement mark(lease.db(), "SELECT period_placed FROM transactions WHERE company_id = 'acme' AND id = ?");
    mark.bind(1, id);
    ASSERT_TRUE(mark.executeStep());
    EXPECT_EQ(mark.getColumn(0).getInt() == 1, row.placed_by_plan) << row.date;
    // The same as a placement of its own now.
    EXPECT_EQ(books::place_booking_date(lease, "acme", b.date).slot, got) << row.date;
  }
  tx.commit();
}

TEST_F(BookingLookupsRun, WhatWasMissingStaysMissingAndEachRefusalNamesItsOwn) {
  exec(
      "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = 'acme' AND fiscal_year = 2024 AND "
      "period_number = 2");  // August 2024
  struct Row {
    core::Transaction booking;
    std::string refusal;  // empty: booked
  };
  std::vector<Row> rows;
  rows.push_back({dated("2024-09-03"), ""});
  rows.push_back({dated("2024-09-03", "4999"), "LedgerAccount 4999"});
  rows.push_back({dated("2024-09-04", "4999"), "LedgerAccount 4999"});
  rows.push_back({dated("2024-09-04", "4000", "NOPE"), "Journal NOPE"});
  rows.push_back({dated("2024-09-05", "4000", "NOPE"), "Journal NOPE"});
  rows.push_back({dated("2024-08-20"), "closed 2024/2"});
  rows.push_back({dated("2024-08-21"), "closed 2024/2"});
  rows.push_back({dated("2024-09-05"), ""});
  {
    auto lease = pool().acquire();
    storage::WriteTransaction tx(lease);
    books::BookingLookups known(lease, "acme");
    std::vector<books::AfterCommit> mails;
    for (auto& row : rows) {
      std::string refusal;
      try {
        journal::post_dated_booking_alone(pool(), lease, row.booking, {}, mails, &known);
      } catch (const core::ApiError& e) {
        refusal = e.kind() == core::ApiErrorKind::PeriodClosed
                      ? "closed " + std::to_string(e.year()) + "/" + std::to_string(e.period())
                      : e.entity() + " " + e.id();
      }
      EXPECT_EQ(refusal, row.refusal) << row.booking.date.to_string() << " " << row.booking.lines[0].account_id;
    }
    tx.commit();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 2);
}

}  // namespace
}  // namespace morvinta::books_test
