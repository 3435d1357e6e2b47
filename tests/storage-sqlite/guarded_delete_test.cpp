// A guarded delete counts the references and deletes in one write
// transaction. Here a booking that references the account, the journal and
// the relation is being written on another connection while the deletes
// start: they must wait for it and then refuse, not count the old snapshot
// and delete what the new booking names.
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "storage-sqlite/journal_repo.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/relation_repo.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using GuardedDelete = BooksTest;

TEST_F(GuardedDelete, WaitsForABookingBeingWrittenAndThenRefuses) {
  add_account("acme", "8000", "Omzet");
  storage::insert_journal(pool(), {"acme", "VERK", "Verkoop", core::JournalType::Sales});
  storage::insert_relation(pool(), core::Relation{.company_id = "acme", .id = "R1", .name = "Jansen"});

  struct Case {
    const char* name;
    std::function<void()> remove;
    std::function<bool()> still_there;
    const char* refusal;
  };
  const std::vector<Case> cases{
      {"account", [&] { storage::delete_ledger_account(pool(), "acme", "8000"); },
       [&] { return storage::ledger_account_exists(pool(), "acme", "8000"); },
       "Cannot delete account '8000': 1 transaction lines reference it"},
      {"journal", [&] { storage::delete_journal(pool(), "acme", "VERK"); },
       [&] { return storage::get_journal(pool(), "acme", "VERK").has_value(); },
       "Cannot delete journal 'VERK': 1 transactions exist"},
      {"relation", [&] { storage::delete_relation(pool(), "acme", "R1"); },
       [&] { return storage::relation_exists(pool(), "acme", "R1"); },
       "Cannot delete relation 'R1': 1 transaction lines reference it"},
  };

  auto writer_pool = other_pool();
  auto writer = writer_pool->acquire();
  writer->exec("BEGIN IMMEDIATE");
  writer->exec(
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
      "VALUES ('acme', 1, 'VERK', 'factuur', 1, 2024, '2024-01-10')");
  writer->exec(
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
      "amount, debit_credit, relation_id) VALUES ('acme', 1, 1, '8000', '2024-01-10', 'x', '10', 'Credit', 'R1')");

  std::vector<std::optional<core::ApiError>> outcomes(cases.size());
  std::vector<std::thread> deleters;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    deleters.emplace_back([&, i] {
      try {
        cases[i].remove();
      } catch (const core::ApiError& e) {
        outcomes[i] = e;
      }
    });
  }
  // Long enough for every delete to have started and to be waiting for the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  writer->exec("COMMIT");
  for (auto& t : deleters) t.join();

  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(outcomes[i]) << cases[i].name << " was deleted under a new booking";
    EXPECT_EQ(outcomes[i]->kind(), core::ApiErrorKind::Validation) << cases[i].name;
    EXPECT_EQ(outcomes[i]->text(), cases[i].refusal);
    EXPECT_TRUE(cases[i].still_there()) << cases[i].name;
  }
}

}  // namespace
}  // namespace morvinta::books_test
