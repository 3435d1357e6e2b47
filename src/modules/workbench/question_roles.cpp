/*
 * Decides between the two thread roles: the installation administrator is accepted first, everyone
 * else by one lookup of group membership.
 */
#include "modules/workbench/question_roles.hpp"

#include "http/guards.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::workbench {

std::string question_role_for_user(storage::Pool& pool, std::string_view user_id, std::string_view company_id) {
  if (http::is_installation_admin(pool, user_id)) return "accountant";
  try {
    auto lease = pool.acquire();
    // The group is matched by company as well as by id, so an Admin of one company is still a
    // client in another.
    storage::CachedQuery q(lease,
                           "SELECT 1 FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND g.id = "
                           "ug.group_id WHERE ug.user_id = ?1 AND ug.company_id = ?2 AND g.name IN "
                           "('Admin','Boekhouder','Api') LIMIT 1");
    q->bind(1, std::string(user_id));
    q->bind(2, std::string(company_id));
    return q->executeStep() ? "accountant" : "client";
  } catch (const std::exception&) {
    return "client";
  }
}

}  // namespace morvinta::workbench
