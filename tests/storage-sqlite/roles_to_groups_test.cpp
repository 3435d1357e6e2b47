// The one-time carry-over of legacy user roles and approval roles into groups.
#include "schema_fixture.hpp"
#include "storage-sqlite/first_admin.hpp"

namespace morvinta::schema_test {
namespace {

// A database of a release from before groups: scripts up to 52 only.
void migrate_before_groups(storage::Pool& pool) {
  std::vector<storage::MigrationScript> early;
  for (const auto& s : storage::embedded_scripts()) {
    // Script 52 itself still runs. Each higher number is left for the next start or migrate, so
    // the later scripts meet the rows a test has put in by then.
    if (s.number <= 52) early.push_back(s);
  }
  storage::run_scripts(pool, early);
}

// One line per membership, as user@company:group. The join also compares the company, so a link to
// another company's group would not show; the sort lets the result be compared with a fixed list.
const char* kMemberships =
    "SELECT ug.user_id || '@' || ug.company_id || ':' || g.name FROM user_groups ug JOIN groups g ON g.company_id = "
    "ug.company_id AND g.id = ug.group_id ORDER BY 1";

TEST_F(SchemaTest, UsersFromBeforeGroupsGetTheirRoleGroupOnceAndRemovalsStay) {
  migrate_before_groups(*pool_);
  exec("INSERT INTO companies (id, name) VALUES ('default', 'Mijn Administratie'), ('acme', 'Acme')");
  exec("INSERT INTO users (id, username, password_hash, display_name, role, active) VALUES "
       "('reader', 'r', 'h', 'R', 'Readonly', 1), ('keeper', 'k', 'h', 'K', 'Boekhouder', 1), "
       "('boss', 'b', 'h', 'B', 'Admin', 1), ('former', 'f', 'h', 'F', 'Admin', 0)");
  // keeper gets no company here and is still expected in 'default'. former has a company but
  // active = 0, and is expected in no group.
  exec("INSERT INTO user_companies (user_id, company_id) VALUES ('reader', 'acme'), ('boss', 'acme'), "
       "('boss', 'default'), ('former', 'acme')");

  // The upgrade's first start links every active user once, after the
  // groups are seeded.
  start();
  const std::vector<std::string> linked{"boss@acme:Admin", "boss@default:Admin", "keeper@default:Boekhouder",
                                        "reader@acme:Readonly"};
  EXPECT_EQ(column(kMemberships), linked);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'role_group_backfill'"), 0);
  start();
  EXPECT_EQ(column(kMemberships), linked);

  // An administrator takes every group away from two of them; it stays so.
  exec("DELETE FROM user_groups WHERE user_id IN ('reader', 'keeper')");
  // reader and keeper still have their roles, so a carry-over that ran at each start would link
  // them again here.
  start();
  start();
  EXPECT_EQ(column(kMemberships), (std::vector<std::string>{"boss@acme:Admin", "boss@default:Admin"}));
}

TEST_F(SchemaTest, NewDatabaseNeverPutsARemovedUserBack) {
  start();
  ASSERT_EQ(storage::bootstrap_first_admin(*pool_, {"pw", false, "sqlite:x.db"}), std::nullopt);
  exec("INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('keeper', 'k', 'h', 'K', "
       "'Boekhouder')");
  exec("INSERT INTO user_companies (user_id, company_id) VALUES ('keeper', 'default')");
  // Takes the first admin's links away too, so the count of 0 below holds for every user, not just
  // for keeper.
  exec("DELETE FROM user_groups");
  start();
  start();
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'role_group_backfill'"), 0);
}

TEST_F(SchemaTest, ApprovalRolesBecomeGroupsAndTheRoleColumnsGo) {
  migrate_before_groups(*pool_);
  exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme'), ('bare', 'Bare')");
  exec("INSERT INTO groups (id, company_id, name, is_system) VALUES ('g-keep', 'acme', 'Boekhouder', 1), "
       "('g-own', 'acme', 'Controllers', 0)");
  // r1 has only a role, matched by name to g-keep within its company; r2 already names a group,
  // which wins over its role; r3 names a role for which 'bare' has no group; r4 has no role.
  exec("INSERT INTO approval_rules (id, company_id, name, approver_role, approver_group_id) VALUES "
       "('r1', 'acme', 'R1', 'Boekhouder', NULL), ('r2', 'acme', 'R2', 'Boekhouder', 'g-own'), "
       "('r3', 'bare', 'R3', 'Admin', ''), ('r4', 'acme', 'R4', '', NULL)");
  exec("INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, required_role) VALUES "
       "('q1', 'acme', 1, 'r1', 'Boekhouder'), ('q2', 'bare', 2, 'r3', 'Admin')");
  storage::migrate(*pool_);
  // COALESCE is needed because joining text to NULL gives NULL in SQLite. The empty group id of r3
  // must have become NULL, or the line would read "r3=".
  EXPECT_EQ(column("SELECT id || '=' || COALESCE(approver_group_id, 'null') FROM approval_rules ORDER BY id"),
            (std::vector<std::string>{"r1=g-keep", "r2=g-own", "r3=null", "r4=null"}));
  EXPECT_EQ(column("SELECT id || '=' || COALESCE(required_group_id, 'null') FROM approval_requests ORDER BY id"),
            (std::vector<std::string>{"q1=g-keep", "q2=null"}));
  // A table that does not exist would also count 0 here; the two reads above show that both tables
  // are there.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('approval_rules') WHERE name = 'approver_role'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('approval_requests') WHERE name = 'required_role'"), 0);
}

}  // namespace
}  // namespace morvinta::schema_test
