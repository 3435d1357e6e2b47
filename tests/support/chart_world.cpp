/*
 * Sets up a server with two companies on a chart and sends requests as one of two users, the
 * keeper unless a test names another. The order of setup matters: the companies come before the
 * users who get roles in them, and the administrator before the charts applied in that name.
 */
#include "support/chart_world.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

namespace morvinta::harness {

ChartWorld::ChartWorld() {
  api.add_companies_with_groups({"acme", "beta"});
  admin = api.add_user("admin", {{"default", "Admin"}});
  keeper = api.add_user("keeper", {{"acme", "Boekhouder"}}, {"acme"});
  for (const char* company : {"acme", "beta"}) api.apply_chart(company, admin);
}

// A company_id already in the path wins. Otherwise "/x" becomes "/x?company_id=acme" and
// "/x?year=2024" becomes "/x?year=2024&company_id=acme".
std::string ChartWorld::in_acme(const std::string& path) {
  if (path.find("company_id=") != std::string::npos) return path;
  return path + (path.find('?') == std::string::npos ? "?" : "&") + "company_id=acme";
}

HttpResult ChartWorld::get(const std::string& path, const std::string& who) {
  return api.client().get(in_acme(path), api.session_headers(who.empty() ? keeper : who));
}

HttpResult ChartWorld::send(const std::string& method, const std::string& path, const Json& body,
                            const std::string& who) {
  return api.client().request(method, in_acme(path), body.is_null() ? "" : body.dump(),
                              api.session_headers(who.empty() ? keeper : who, !body.is_null()));
}

std::string ChartWorld::text(const std::string& sql) {
  auto lease = api.pool().acquire();
  SQLite::Statement q(lease.db(), sql);
  if (!q.executeStep()) return "<none>";
  return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
}

}  // namespace morvinta::harness
