/*
 * Finds the installation's administrators by joining memberships to groups by name; the test for
 * the last one first asks for membership, then counts the other active members.
 */
#include "storage-sqlite/installation_admins.hpp"

#include <SQLiteCpp/Statement.h>

namespace morvinta::storage {

bool is_installation_admin_member(SQLite::Database& db, const std::string& user_id) {
  try {
    SQLite::Statement q(db,
                        "SELECT 1 FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id "
                        "AND g.id = ug.group_id WHERE ug.user_id = ?1 AND ug.company_id = 'default' "
                        "AND g.name = 'Admin' LIMIT 1");
    q.bind(1, user_id);
    return q.executeStep();
  } catch (const SQLite::Exception&) {
    return false;
  }
}

bool is_last_installation_admin(SQLite::Database& db, const std::string& user_id) {
  // Without this, a plain user would count as the last administrator whenever no other active one
  // exists.
  if (!is_installation_admin_member(db, user_id)) return false;
  SQLite::Statement q(db,
                      "SELECT COUNT(DISTINCT u.id) FROM users u JOIN user_groups ug ON ug.user_id = u.id "
                      "JOIN groups g ON g.company_id = ug.company_id AND g.id = ug.group_id "
                      "WHERE ug.company_id = 'default' AND g.name = 'Admin' AND u.active = 1 AND u.id <> ?1");
  q.bind(1, user_id);
  // A COUNT without GROUP BY always gives one row, so the column can be read unchecked.
  q.executeStep();
  return q.getColumn(0).getInt64() == 0;
}

}  // namespace morvinta::storage
