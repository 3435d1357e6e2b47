/*
 * Works out which companies a caller may see, from the session first and the API key second. Two
 * results that look alike mean opposites: nullopt is no filter at all, while an empty set hides
 * everything. is_visible applies the result to one company at a time.
 */
#include "modules/companies/visibility.hpp"

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/request_identity.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::companies {

std::optional<std::set<std::string>> visible_companies(const http::RequestContext& ctx) {
  auto& pool = *ctx.app().pool;
  const auto user = http::session_user_from_header(ctx.app(), ctx.request.headers);
  if (!user) {
    // Reached only without a session user, so a key sent along with a session does not change the
    // user's own set.
    std::set<std::string> only;
    if (ctx.api_key_user) {
      if (auto key_company = http::counted_header(ctx.request.headers, "x-morvinta-key-company")) {
        only.insert(*key_company);
      }
    }
    return only;
  }
  if (http::is_installation_admin(pool, *user)) return std::nullopt;
  return storage::with_storage_errors([&] {
    std::set<std::string> out;
    auto lease = pool.acquire();
    storage::CachedQuery links(lease, "SELECT company_id FROM user_companies WHERE user_id = ?1");
    links->bind(1, *user);
    while (links->executeStep()) out.insert(links->getColumn(0).getString());
    // Joined on the company as well as the group id, so an Admin group counts only for the company
    // it belongs to.
    storage::CachedQuery admin(lease,
                               "SELECT ug.company_id FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id "
                               "AND g.id = ug.group_id WHERE ug.user_id = ?1 AND g.name = 'Admin'");
    admin->bind(1, *user);
    while (admin->executeStep()) out.insert(admin->getColumn(0).getString());
    return out;
  });
}

}  // namespace morvinta::companies
