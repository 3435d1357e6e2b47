/*
 * Tests the relation rules first on bare values and then through the checked service calls on a
 * database. A table of names and ids fixes which refusal wins when both are blank. The second test
 * stores a relation, tries an invalid change, a valid one and one for an id that was never stored,
 * and reads back after the first two.
 */
#include <gtest/gtest.h>

#include "modules/ledger/service.hpp"
#include "modules/relations/service.hpp"
#include "storage-sqlite/relation_repo.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

TEST(ValidateRelation, NameFirstThenId) {
  struct Case {
    const char* name;
    const char* id;
    std::optional<std::string> refusal;
  };
  // Both fields are blank in the first row and the name is reported, which fixes the order.
  // U+2003, an em space, counts as blank, so the check knows more than ASCII white space.
  const std::vector<Case> cases{
      {"   ", "   ", "Relation name cannot be empty"},
      {"\u2003\n", "R1", "Relation name cannot be empty"},
      {"Jansen", "", "Relation ID cannot be empty"},
      {"Jansen", " \t", "Relation ID cannot be empty"},
      {" Jansen ", " R1 ", std::nullopt},
  };
  for (const auto& c : cases) {
    core::Relation r{.company_id = "acme", .id = c.id, .name = c.name};
    if (!c.refusal) {
      EXPECT_NO_THROW(relations::validate_relation(r));
      continue;
    }
    const auto e = api_error([&] { relations::validate_relation(r); });
    EXPECT_EQ(e.kind(), core::ApiErrorKind::Validation);
    EXPECT_EQ(e.text(), *c.refusal) << c.name << "/" << c.id;
  }
}

using RelationService = BooksTest;

TEST_F(RelationService, AnInvalidRelationLeavesTheStoredOneAlone) {
  core::Relation r{.company_id = "acme", .id = "R1", .name = "Jansen"};
  r.bank_accounts = {{"NL91ABNA0417164300", std::nullopt}};
  storage::insert_relation(pool(), r);

  auto blank = r;
  blank.name = " ";
  // Without its accounts the refused relation differs in a second place, so accounts removed
  // before the refusal would show in the comparison below.
  blank.bank_accounts.clear();
  EXPECT_EQ(api_error([&] { relations::update_relation_checked(pool(), blank); }).text(),
            "Relation name cannot be empty");
  EXPECT_EQ(relations::get_relation_checked(pool(), "acme", "R1"), r);

  auto renamed = r;
  renamed.name = "Jansen & Zn";
  relations::update_relation_checked(pool(), renamed);
  EXPECT_EQ(relations::get_relation_checked(pool(), "acme", "R1"), renamed);
  EXPECT_EQ(relations::get_relation_checked(pool(), "acme", "R2"), std::nullopt);

  // The copy still carries a bank account while no relation R2 exists, so the error comes from the
  // database's foreign key.
  auto ghost = renamed;
  ghost.id = "R2";
  EXPECT_NE(api_error([&] { relations::update_relation_checked(pool(), ghost); }).text().find("FOREIGN KEY"),
            std::string::npos);
  EXPECT_EQ(ledger::get_ledger_account_checked(pool(), "acme", "8000"), std::nullopt);
}

}  // namespace
}  // namespace morvinta::books_test
