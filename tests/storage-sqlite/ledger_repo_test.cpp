/*
 * Runs the ledger account functions against a small chart of accounts in a real database. The
 * set-up fills one company with five accounts and a second company with one, which must stay out
 * of the first one's results. The tests then list with filters, sorting and paging, change single
 * accounts, and delete them with and without booking lines. Refusals are compared by kind and full
 * text, so a changed wording fails here.
 */
#include <gtest/gtest.h>

#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using core::AccountType;
using core::DebitCredit;
using storage::LedgerAccountFilter;
using storage::Pagination;

// Builds an account of company acme; without a category that field stays unset, which the update
// test uses to clear one.
core::LedgerAccount account(std::string id, std::string description, AccountType type,
                            std::optional<std::string> category = std::nullopt) {
  return {"acme", std::move(id), std::move(description), type, std::move(category), std::nullopt};
}

class LedgerRepo : public BooksTest {
 protected:
  void SetUp() override {
    // The base set-up must run first: it provides the pool and the companies, and an account of an
    // unknown company is refused.
    BooksTest::SetUp();
    // The values are chosen to tell rules apart: 200 sorts after 1000 only as text, and the last
    // two accounts differ in the case of their description and category.
    for (const auto& a : {account("1000", "Kas", AccountType::Balance, "Liquide middelen"),
                          account("200", "Debiteuren", AccountType::Balance, "Vorderingen"),
                          account("4000", "Huur", AccountType::ProfitLoss, "Kosten"),
                          account("8000", "Omzet hoog", AccountType::ProfitLoss, "Omzet"),
                          account("8010", "OMZET laag", AccountType::ProfitLoss, "omzet")}) {
      storage::insert_ledger_account(pool(), a);
    }
    // Would raise the totals from 5 to 6 if a list forgot to filter by company.
    storage::insert_ledger_account(pool(), {"other", "9999", "Elders", AccountType::Balance, {}, {}});
  }

  std::vector<std::string> ids(const storage::PaginatedResult<core::LedgerAccount>& page) {
    std::vector<std::string> out;
    for (const auto& a : page.items) out.push_back(a.id);
    return out;
  }
};

TEST_F(LedgerRepo, ListFiltersSortsAndPages) {
  struct Case {
    const char* name;
    LedgerAccountFilter filter;
    Pagination page;
    std::vector<std::string> expected;
    // Counts the matches before paging, so it stays 5 even where the page itself is empty.
    std::int64_t total;
  };
  const Pagination all{{}, {}, 1, 100};
  const auto sorted = [](std::optional<std::string> by, std::optional<std::string> dir) {
    return Pagination{std::move(by), std::move(dir), 1, 100};
  };
  // Text order compares character by character, so "1000" comes before "200".
  const std::vector<std::string> by_id{"1000", "200", "4000", "8000", "8010"};
  // In binary order "OMZET laag" precedes "Omzet hoog", as M sorts before m. Search covers id and
  // description but not category: "e" with type Balance finds 200 and not 1000, whose category
  // "Liquide middelen" has an e. As a wildcard, "_0_0" would match 1000, 4000, 8000 and 8010. Page
  // 2 of size 2 skips two rows and gives the third and fourth. The huge page needs an offset near
  // 1.8e19, beyond a signed 64-bit number; a negative offset would count as 0 in SQLite and return
  // rows.
  const std::vector<Case> cases{
      {"ids compare as text", {}, all, by_id, 5},
      {"desc reverses", {}, sorted({}, "desc"), {"8010", "8000", "4000", "200", "1000"}, 5},
      {"DESC is not desc", {}, sorted({}, "DESC"), by_id, 5},
      {"by description, binary order", {}, sorted("description", {}), {"200", "4000", "1000", "8010", "8000"}, 5},
      {"unknown sort key falls back to id", {}, sorted("Description", "desc"), {"8010", "8000", "4000", "200", "1000"}, 5},
      {"category is not a sort key", {}, sorted("category", {}), by_id, 5},
      {"search ignores ASCII case", {"omzet", {}, {}}, all, {"8000", "8010"}, 2},
      {"search matches ids too", {"00", {}, {}}, all, {"1000", "200", "4000", "8000"}, 4},
      {"empty search matches all", {"", {}, {}}, all, by_id, 5},
      {"% is no wildcard", {"%", {}, {}}, all, {}, 0},
      {"_ is no wildcard", {"_0_0", {}, {}}, all, {}, 0},
      {"account type", {{}, AccountType::ProfitLoss, {}}, all, {"4000", "8000", "8010"}, 3},
      {"category is exact", {{}, {}, "Omzet"}, all, {"8000"}, 1},
      {"category case counts", {{}, {}, "omzet"}, all, {"8010"}, 1},
      {"filters combine", {"e", AccountType::Balance, {}}, all, {"200"}, 1},
      {"second page", {}, {{}, {}, 2, 2}, {"4000", "8000"}, 5},
      {"page 0 reads as page 1", {}, {{}, {}, 0, 2}, {"1000", "200"}, 5},
      {"past the end", {}, {{}, {}, 4, 2}, {}, 5},
      {"per_page 0", {}, {{}, {}, 1, 0}, {}, 5},
      {"huge page does not wrap", {}, {{}, {}, 4294967295u, 4294967295u}, {}, 5},
  };
  for (const auto& c : cases) {
    const auto page = storage::list_ledger_accounts(pool(), "acme", c.filter, c.page);
    EXPECT_EQ(ids(page), c.expected) << c.name;
    EXPECT_EQ(page.total, c.total) << c.name;
    // The page number comes back as it was asked for: page 0 reads the first rows but is still
    // returned as 0.
    EXPECT_EQ(page.page, c.page.page) << c.name;
    EXPECT_EQ(page.per_page, c.page.per_page) << c.name;
  }

  // Only the types are compared, because the order of accounts within one type is not what this
  // checks.
  const auto by_type = storage::list_ledger_accounts(pool(), "acme", {}, sorted("account_type", "desc"));
  std::vector<AccountType> types;
  for (const auto& a : by_type.items) types.push_back(a.account_type);
  EXPECT_EQ(types, (std::vector<AccountType>{AccountType::ProfitLoss, AccountType::ProfitLoss, AccountType::ProfitLoss,
                                             AccountType::Balance, AccountType::Balance}));
}

TEST_F(LedgerRepo, ReadWriteAndExistence) {
  EXPECT_EQ(storage::get_ledger_account(pool(), "acme", "8000"), account("8000", "Omzet hoog", AccountType::ProfitLoss, "Omzet"));
  // Account 9999 exists, but in the other company, so here it must look absent.
  EXPECT_EQ(storage::get_ledger_account(pool(), "acme", "9999"), std::nullopt);
  EXPECT_TRUE(storage::ledger_account_exists(pool(), "acme", "200"));
  EXPECT_FALSE(storage::ledger_account_exists(pool(), "acme", "9999"));

  // No category is given, and the update writes that too instead of keeping the old one.
  auto changed = account("8000", "Omzet 21%", AccountType::Balance);
  changed.rgs_code = "WOmzNop";
  storage::update_ledger_account(pool(), changed);
  EXPECT_EQ(storage::get_ledger_account(pool(), "acme", "8000"), changed);  // the category was cleared
  // An update that matches no row passes silently and must not create the account.
  storage::update_ledger_account(pool(), account("7777", "nobody", AccountType::Balance));
  EXPECT_FALSE(storage::ledger_account_exists(pool(), "acme", "7777"));

  // 1555 is SQLite's code for a primary key violation, and 1811 below is the one for a refusal
  // raised by a trigger, so the company check comes from a trigger.
  const auto duplicate = api_error([&] { storage::insert_ledger_account(pool(), account("8000", "x", AccountType::Balance)); });
  EXPECT_EQ(duplicate.kind(), core::ApiErrorKind::Storage);
  EXPECT_EQ(duplicate.text(),
            "error returned from database: (code: 1555) UNIQUE constraint failed: ledger_accounts.company_id, "
            "ledger_accounts.id");
  const auto unknown = api_error([&] {
    storage::insert_ledger_account(pool(), {"nobody", "1", "x", AccountType::Balance, {}, {}});
  });
  EXPECT_EQ(unknown.text(),
            "error returned from database: (code: 1811) company_id does not reference an existing company");
}

TEST_F(LedgerRepo, DeleteIsRefusedWhileLinesUseTheAccount) {
  storage::insert_transaction(pool(), simple_booking("acme", 2024, 1, "10", "8000", "1000"));
  const auto unposted = storage::insert_transaction(pool(), simple_booking("acme", 2023, 5, "20", "8000", "200"));
  // Unposted bookings block the delete just like posted ones, and so do those of another year.
  exec("UPDATE transactions SET is_posted = 0 WHERE id = " + std::to_string(unposted));
  storage::insert_transaction(pool(), booking("acme", 2024, 2,
                                              {line(1, "8000", "1", DebitCredit::Debit),
                                               line(2, "8000", "1", DebitCredit::Credit)}));

  const auto refused = api_error([&] { storage::delete_ledger_account(pool(), "acme", "8000"); });
  EXPECT_EQ(refused.kind(), core::ApiErrorKind::Validation);
  // Lines are counted, not bookings: one from each of the first two and two from the third make 4.
  EXPECT_EQ(refused.text(), "Cannot delete account '8000': 4 transaction lines reference it");
  EXPECT_TRUE(storage::ledger_account_exists(pool(), "acme", "8000"));

  // No line uses 4000, so this delete goes through.
  storage::delete_ledger_account(pool(), "acme", "4000");
  storage::delete_ledger_account(pool(), "acme", "4000");  // gone already: no error
  EXPECT_FALSE(storage::ledger_account_exists(pool(), "acme", "4000"));
}

}  // namespace
}  // namespace morvinta::books_test
