/*
 * Stores, changes, lists and deletes relations through the storage functions and checks the
 * outcome both by reading back through them and with plain SQL. The tests start from one fully
 * described relation and vary it, or build sparse ones where absence matters. Several checks count
 * whole tables without a WHERE, so each test relies on starting with no relations. Failing calls
 * are followed by a look at what is stored, since an error must leave earlier data as it was.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage-sqlite/relation_repo.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using storage::Pagination;

// The values cover the cases that are easy to lose in storage: a postal address that is present
// but mostly empty, one bank account with its second field and one without, and accounts listed in
// an order other than the sorted one.
core::Relation full_relation() {
  core::Relation r;
  r.company_id = "acme";
  r.id = "JAN01";
  r.name = "Jansen Bouw";
  r.contact = "Piet";
  r.telephone = "030-1234567";
  r.email = "info@jansen.example";
  r.commerce_nr = "12345678";
  r.tax_registration_country = "BE";
  r.tax_ident = "BE0123456789";
  r.street_address = {"Dorpsstraat 1", "Utrecht", "3511AA", "NL"};
  r.postal_address = core::Address{"Postbus 5", "", "", ""};
  r.bank_accounts = {{"NL91ABNA0417164300", "ABNANL2A"}, {"BE71096123456769", std::nullopt}};
  return r;
}

// The books keep every line on an account of its company's chart.
struct RelationRepo : BooksTest {
  void SetUp() override {
    BooksTest::SetUp();
    for (const char* company : {"acme", "other"}) {
      // The delete test books an extra line on 1300, so that account has to be in the chart.
      for (const char* account : {"1000", "1300", "1600", "1630", "4000", "4100"}) add_account(company, account, "Rekening");
    }
  }
};

TEST_F(RelationRepo, ARelationReadsBackWithItsBankAccounts) {
  const auto r = full_relation();
  storage::insert_relation(pool(), r);
  auto expected = r;
  // BE71... sorts before NL91..., the reverse of the order in which full_relation lists them.
  std::swap(expected.bank_accounts[0], expected.bank_accounts[1]);  // ordered by account number
  EXPECT_EQ(storage::get_relation(pool(), "acme", "JAN01"), expected);
  EXPECT_EQ(text("SELECT postal_address_city FROM relations"), "");

  // Only the key and the name are set, so every optional field must come back absent rather than
  // as empty text.
  core::Relation bare{.company_id = "acme", .id = "KAAL", .name = "Kaal"};
  storage::insert_relation(pool(), bare);
  EXPECT_EQ(storage::get_relation(pool(), "acme", "KAAL"), bare);
  // In SQL, joining NULL to text gives NULL, so each column is turned into a word first. Empty
  // strings in place of NULLs would give an empty result instead of three words.
  EXPECT_EQ(text("SELECT IFNULL(postal_address_street, 'NULL') || IFNULL(postal_address_country, 'NULL') || "
                 "IFNULL(contact, 'NULL') FROM relations WHERE id = 'KAAL'"),
            "NULLNULLNULL");
  EXPECT_EQ(storage::get_relation(pool(), "acme", "NIEMAND"), std::nullopt);
  EXPECT_TRUE(storage::relation_exists(pool(), "acme", "KAAL"));
  // A relation belongs to one company: the same id under another company is not found.
  EXPECT_FALSE(storage::relation_exists(pool(), "other", "KAAL"));
}

TEST_F(RelationRepo, WritesAreAllOrNothing) {
  auto twice = full_relation();
  // The third account repeats the first, so the insert fails on a bank account row. The sum below
  // is 0 only if neither the relation nor its first accounts stayed behind.
  twice.bank_accounts.push_back(twice.bank_accounts[0]);
  const auto e = api_error([&] { storage::insert_relation(pool(), twice); });
  EXPECT_NE(e.text().find("UNIQUE constraint failed: relation_bank_accounts"), std::string::npos) << e.text();
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations") + count("SELECT COUNT(*) FROM relation_bank_accounts"), 0);

  storage::insert_relation(pool(), full_relation());
  auto changed = full_relation();
  changed.name = "Jansen & Zn";
  // The new name is valid and only the repeated account fails, so finding the old name and both
  // old accounts shows that the update was undone as a whole.
  changed.bank_accounts = {{"NL02RABO0123456789", std::nullopt}, {"NL02RABO0123456789", std::nullopt}};
  EXPECT_EQ(api_error([&] { storage::update_relation(pool(), changed); }).kind(), core::ApiErrorKind::Storage);
  EXPECT_EQ(storage::get_relation(pool(), "acme", "JAN01")->name, "Jansen Bouw");
  EXPECT_EQ(storage::list_relation_bank_accounts(pool(), "acme", "JAN01").size(), 2u);

  // With the duplicate gone the same update succeeds. It replaces the account list instead of
  // adding to it, and fields that were reset are cleared; an empty list then removes the last
  // account.
  changed.bank_accounts.pop_back();
  changed.postal_address.reset();
  changed.contact.reset();
  storage::update_relation(pool(), changed);
  EXPECT_EQ(storage::get_relation(pool(), "acme", "JAN01"), changed);
  changed.bank_accounts.clear();
  storage::update_relation(pool(), changed);
  EXPECT_TRUE(storage::list_relation_bank_accounts(pool(), "acme", "JAN01").empty());

  auto ghost = full_relation();
  ghost.id = "SPOOK";
  ghost.bank_accounts.clear();
  storage::update_relation(pool(), ghost);  // nothing to change, nothing to fail
  // An account row needs its relation to exist, so the same update that passed quietly without
  // accounts now breaks the foreign key. Neither call creates the relation.
  ghost.bank_accounts = {{"NL1", std::nullopt}};
  EXPECT_NE(api_error([&] { storage::update_relation(pool(), ghost); }).text().find("FOREIGN KEY constraint failed"),
            std::string::npos);
  EXPECT_FALSE(storage::relation_exists(pool(), "acme", "SPOOK"));
}

TEST_F(RelationRepo, ListSearchesSortsAndPages) {
  for (int i = 1; i <= 120; ++i) {
    core::Relation r{.company_id = "acme", .id = fmt::format("R{:03}", i), .name = fmt::format("Klant {:03}", i)};
    // Cities run against the ids: R001 is in Stad 120 and R120 in Stad 001, so sorting by city
    // cannot be mistaken for sorting by id.
    r.street_address.city = fmt::format("Stad {:03}", 121 - i);
    // Number 7 matches "jan" by name only and number 8 by id only, since it keeps the name Klant
    // 008. There is therefore no R008.
    if (i == 7) r.name = "Jansen";
    if (i == 8) r.id = "JAN01";
    if (i == 9) r.bank_accounts = {{"NL9", std::nullopt}};
    storage::insert_relation(pool(), r);
  }
  // The page holds sort field, direction, page number and page size. items counts what this page
  // returns, total what matches the search over all pages.
  struct Case {
    const char* name;
    std::optional<std::string> search;
    Pagination page;
    std::vector<std::string> first_ids;  // up to three
    std::size_t items;
    std::int64_t total;
  };
  // JAN01 sorts before every R id and takes the place of R008, so from R009 on position and number
  // agree: page 3 of 50 skips 100 rows and starts at R101, leaving 20. Field names and directions
  // are matched by exact case: "Name" sorts by id yet keeps its "desc", while "DESC" counts as
  // ascending and puts Jansen, R007, before the Klant names.
  const std::vector<Case> cases{
      {"first page", {}, {{}, {}, 1, 50}, {"JAN01", "R001", "R002"}, 50, 120},
      {"last page", {}, {{}, {}, 3, 50}, {"R101", "R102", "R103"}, 20, 120},
      {"page 0 reads as page 1", {}, {{}, {}, 0, 50}, {"JAN01", "R001", "R002"}, 50, 120},
      {"per_page 0", {}, {{}, {}, 1, 0}, {}, 0, 120},
      {"search name or id, any ASCII case", "jan", {{}, {}, 1, 50}, {"JAN01", "R007"}, 2, 2},
      {"empty search", "", {{}, {}, 1, 10}, {"JAN01", "R001", "R002"}, 10, 120},
      {"% is no wildcard", "%", {{}, {}, 1, 10}, {}, 0, 0},
      {"city", {}, {"city", {}, 1, 3}, {"R120", "R119", "R118"}, 3, 120},
      {"Name falls back to id", {}, {"Name", "desc", 1, 3}, {"R120", "R119", "R118"}, 3, 120},
      {"DESC sorts ascending", {}, {"name", "DESC", 1, 3}, {"R007", "R001", "R002"}, 3, 120},
      {"desc", {}, {"name", "desc", 1, 3}, {"R120", "R119", "R118"}, 3, 120},
  };
  for (const auto& c : cases) {
    const auto page = storage::list_relations(pool(), "acme", c.search, c.page);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < page.items.size() && i < 3; ++i) ids.push_back(page.items[i].id);
    EXPECT_EQ(ids, c.first_ids) << c.name;
    EXPECT_EQ(page.items.size(), c.items) << c.name;
    EXPECT_EQ(page.total, c.total) << c.name;
  }
  // Listed relations carry their bank accounts too, not only the columns of their own row.
  const auto with_accounts = storage::list_relations(pool(), "acme", "R009", {{}, {}, 1, 5});
  ASSERT_EQ(with_accounts.items.size(), 1u);
  EXPECT_EQ(with_accounts.items[0].bank_accounts, (std::vector<core::BankAccount>{{"NL9", std::nullopt}}));
}

TEST_F(RelationRepo, DeleteIsRefusedWhileLinesNameTheRelation) {
  storage::insert_relation(pool(), full_relation());
  auto t = simple_booking("acme", 2024, 1, "10");
  // The added line brings the booking to the three lines named in the message. The refusal counts
  // lines, not transactions, and a line with amount 0 counts as well.
  t.lines.push_back(line(3, "1300", "0", core::DebitCredit::Debit));
  for (auto& l : t.lines) l.relation_id = "JAN01";
  storage::insert_transaction(pool(), t);
  const auto refused = api_error([&] { storage::delete_relation(pool(), "acme", "JAN01"); });
  EXPECT_EQ(refused.kind(), core::ApiErrorKind::Validation);
  EXPECT_EQ(refused.text(), "Cannot delete relation 'JAN01': 3 transaction lines reference it");
  EXPECT_TRUE(storage::relation_exists(pool(), "acme", "JAN01"));

  // The relation can go only once no line names it, so removing the transactions has to take their
  // lines along.
  exec("DELETE FROM transactions");
  storage::delete_relation(pool(), "acme", "JAN01");
  // Deleting a relation that is already gone is no error.
  storage::delete_relation(pool(), "acme", "JAN01");
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations") + count("SELECT COUNT(*) FROM relation_bank_accounts"), 0);
}

}  // namespace
}  // namespace morvinta::books_test
