// What a year carries from open years before it is kept per connection
// while the file stays as that connection saw it: after every kind of
// change (a booking added, changed, held, moved into another year or taken
// away, an account's type, the capital account, a closing mark), made by
// another connection, another process or the reading connection itself
// inside its own transaction (and undone), the trial balance of a year
// carrying open years is the one a fresh reading gives. Seeded random books.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "books/trial_balance.hpp"
#include "books/year_opening.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using core::AccountType;

std::string rows(const std::vector<storage::AccountBalance>& balances) {
  std::string out;
  for (const auto& b : balances) {
    out += fmt::format("{} {} {} {} {}\n", b.account_id, b.description, b.debit.to_string(), b.credit.to_string(),
                       b.balance.to_string());
  }
  return out;
}

class CarriedTotalsKept : public BooksTest {
 protected:
  void SetUp() override {
    BooksTest::SetUp();
    add_account("acme", "1000", "Kas", AccountType::Balance);
    add_account("acme", "1300", "Debiteuren", AccountType::Balance);
    add_account("acme", "0500", "Eigen vermogen", AccountType::Balance);
    add_account("acme", "0600", "Reserve", AccountType::Balance);
    add_account("acme", "4000", "Huur", AccountType::ProfitLoss);
    add_account("acme", "8000", "Omzet", AccountType::ProfitLoss);
    exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEM', "
         "'Memoriaal', 'Memorial')");
    exec("INSERT INTO settings (company_id, key, value) VALUES ('acme', 'capital_account', '0500')");
  }
  void TearDown() override {
    books::keep_carried_totals(true);
    BooksTest::TearDown();
  }

  std::int64_t next_id_ = 1;
  std::mt19937 random_{20261229};
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  std::string booking_sql(int year) {
    const std::vector<std::string> accounts{"1000", "1300", "4000", "8000", "0600"};
    const std::string a = accounts[static_cast<std::size_t>(pick(5))], b = accounts[static_cast<std::size_t>(pick(5))];
    const std::string amount = fmt::format("{}.{:02}", 1 + pick(900), pick(100));
    const std::int64_t id = next_id_++;
    return fmt::format(
        "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) VALUES "
        "('acme', {0}, 'MEM', 'b', {1}, {2}, '{2}-{1:02}-10'); INSERT INTO transaction_lines (company_id, "
        "transaction_id, line_nr, account_id, effective_date, description, amount, debit_credit) VALUES ('acme', {0}, "
        "1, '{3}', '{2}-{1:02}-10', 'r', '{5}', 'Debit'), ('acme', {0}, 2, '{4}', '{2}-{1:02}-10', 'r', '{5}', "
        "'Credit')",
        id, 1 + pick(12), year, a, b, amount);
  }
  // A random change of what 2025 carries from 2023 and 2024 (or of 2025 itself).
  std::string change_sql() {
    const auto some = [&] { return std::to_string(1 + pick(static_cast<int>(next_id_ - 1))); };
    switch (pick(9)) {
      case 0: return booking_sql(2023 + pick(3));
      case 1: return "UPDATE transaction_lines SET amount = '" + std::to_string(1 + pick(50)) +
                     ".50' WHERE company_id = 'acme' AND transaction_id = " + some();
      case 2: return "DELETE FROM transactions WHERE company_id = 'acme' AND id = " + some();
      case 3: return "UPDATE transactions SET is_posted = 1 - is_posted WHERE company_id = 'acme' AND id = " + some();
      case 4: return "UPDATE transactions SET fiscal_year = " + std::to_string(2023 + pick(3)) +
                     " WHERE company_id = 'acme' AND id = " + some();
      case 5: return std::string("UPDATE ledger_accounts SET account_type = CASE account_type WHEN 'Balance' THEN "
                                 "'ProfitLoss' ELSE 'Balance' END WHERE company_id = 'acme' AND id = '") +
                     (pick(2) == 0 ? "0600" : "4000") + "'";
      case 6: return std::string("UPDATE settings SET value = '") + (pick(2) == 0 ? "0600" : "0500") +
                     "' WHERE company_id = 'acme' AND key = 'capital_account'";
      case 7: return "INSERT OR REPLACE INTO sequences (company_id, name, value) VALUES ('acme', 'year_end_closing:" +
                     std::to_string(2023 + pick(2)) + "', " + some() + ")";
      default: return "UPDATE ledger_accounts SET description = 'Kas " + std::to_string(pick(100)) +
                      "' WHERE company_id = 'acme' AND id = '1000'";
    }
  }

  // The trial balance of 2025 on the lease, kept and fresh; both must agree.
  void compare(storage::Lease& lease, int& kept_seen) {
    const auto kept = rows(books::trial_balance(lease, "acme", 2025));
    const auto again = rows(books::trial_balance(lease, "acme", 2025));
    books::keep_carried_totals(false);
    const auto fresh = rows(books::trial_balance(lease, "acme", 2025));
    books::keep_carried_totals(true);
    EXPECT_EQ(kept, fresh);
    EXPECT_EQ(again, fresh);
    kept_seen += kept.empty() ? 0 : 1;
  }
};

TEST_F(CarriedTotalsKept, ATrialBalanceCarryingOpenYearsIsTheFreshReadingAfterEveryChange) {
  for (int i = 0; i < 60; ++i) exec(booking_sql(2023 + i % 3));
  auto other = other_pool();
  int kept_seen = 0;
  const auto answered = books::carried_totals_answered_as_kept();
  for (int step = 0; step < 120; ++step) {
    SCOPED_TRACE(step);
    const std::string change = change_sql();
    SCOPED_TRACE(change);
    switch (step % 4) {
      case 0: {
        // Another process commits between two readings of this pool.
        {
          auto lease = pool().acquire();
          compare(lease, kept_seen);
        }
        auto o = other->acquire();
        o.db().exec(change);
        auto lease = pool().acquire();
        compare(lease, kept_seen);
        break;
      }
      case 1: {
        exec(change);
        auto lease = pool().acquire();
        compare(lease, kept_seen);
        break;
      }
      case 2: {
        // The reading connection's own change, read inside its transaction
        // and after it is undone.
        auto lease = pool().acquire();
        compare(lease, kept_seen);
        lease.db().exec("BEGIN IMMEDIATE");
        lease.db().exec(change);
        compare(lease, kept_seen);
        lease.db().exec("ROLLBACK");
        compare(lease, kept_seen);
        break;
      }
      default: {
        // Readings inside one read transaction while another process commits:
        // the snapshot's figures stay, and after it the new ones come.
        auto lease = pool().acquire();
        lease.db().exec("BEGIN");
        compare(lease, kept_seen);
        {
          auto o = other->acquire();
          o.db().exec(change);
        }
        compare(lease, kept_seen);
        lease.db().exec("COMMIT");
        compare(lease, kept_seen);
        break;
      }
    }
  }
  EXPECT_EQ(kept_seen, 270);
  // Asked again at once, a reading is answered from what was kept.
  EXPECT_GT(books::carried_totals_answered_as_kept() - answered, 270u);
}

}  // namespace
}  // namespace morvinta::books_test
