// The permission catalogue and the system groups seeded at every start:
// what was changed comes back, and what is in place is left untouched.
#include <gtest/gtest.h>

#include "modules/access/catalogue.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;

namespace {

// Runs the seeding a second time on a database that already has its groups, once after altering
// rows by SQL and once with nothing altered. The first test counts rows to show that the catalogue
// and grants are restored; the second compares row ids, which would give away a rewrite that
// leaves the same content. This subquery is spliced into the SQL of both, so the Admin group is
// found by name, and it finds nothing until add_companies_with_groups has run.
constexpr const char* kAdminGroup =
    "(SELECT id FROM groups WHERE company_id = 'acme' AND name = 'Admin')";

// The grants of acme's Admin group with their row ids, as one text.
std::string admin_grant_rows(ApiHarness& api) {
  auto conn = api.pool().acquire();
  // Sorted by key, so that two readings of the same rows give the same text, in the form
  // "rowid:key;" for each grant.
  SQLite::Statement q(conn.db(), std::string("SELECT rowid, permission_key FROM group_permissions "
                                             "WHERE company_id = 'acme' AND group_id = ") +
                                     kAdminGroup + " ORDER BY permission_key");
  std::string rows;
  while (q.executeStep()) rows += q.getColumn(0).getString() + ":" + q.getColumn(1).getString() + ";";
  return rows;
}

TEST(Seeds, ASecondSeedRestoresGrantsAndTheCatalogue) {
  ApiHarness api;
  api.add_companies_with_groups({"acme"});
  const auto admin_grants = api.count(std::string("SELECT COUNT(*) FROM group_permissions WHERE group_id = ") +
                                      kAdminGroup);
  // Checked before anything is altered: without it, the 27 at the end would not show a return to
  // the starting state.
  ASSERT_EQ(admin_grants, 27);

  api.exec(std::string("DELETE FROM group_permissions WHERE permission_key = 'booking.create' AND group_id = ") +
           kAdminGroup);
  // An extra grant, where the statement above takes one away: the seed must also remove what does
  // not belong. Readonly goes from 2 keys to 3 here and must be back at 2.
  api.exec(std::string("INSERT INTO group_permissions (company_id, group_id, permission_key) "
                       "SELECT 'acme', id, 'admin.users' FROM groups WHERE company_id = 'acme' AND name = 'Readonly'"));
  api.exec("UPDATE permissions SET description = 'changed' WHERE key = 'report.view'");
  api.exec("DELETE FROM permissions WHERE key = 'report.export'");

  access::seed_permissions_and_groups(api.pool());

  EXPECT_EQ(api.count(std::string("SELECT COUNT(*) FROM group_permissions WHERE group_id = ") + kAdminGroup), 27);
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM group_permissions g JOIN groups r ON r.company_id = g.company_id "
                      "AND r.id = g.group_id WHERE r.company_id = 'acme' AND r.name = 'Readonly'"),
            2);
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM permissions WHERE key = 'report.view' AND description = 'changed'"), 0);
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM permissions"), 27);
}

TEST(Seeds, ASeedThatFindsEverythingInPlaceRewritesNothing) {
  ApiHarness api;
  api.add_companies_with_groups({"acme"});
  const auto before = admin_grant_rows(api);
  const auto catalogue = api.count("SELECT SUM(rowid) FROM permissions");

  access::seed_permissions_and_groups(api.pool());

  // Rows deleted and inserted again would carry new row ids.
  EXPECT_EQ(admin_grant_rows(api), before);
  EXPECT_EQ(api.count("SELECT SUM(rowid) FROM permissions"), catalogue);
}

}  // namespace
