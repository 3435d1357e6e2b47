/*
 * Settles the company first and then demands the permission in that same company, so callers never
 * hold an unchecked one.
 */
#include "modules/workbench/portal_access.hpp"

#include "http/guards.hpp"

namespace morvinta::workbench {

std::string portal_company(const http::RequestContext& ctx, std::string_view permission_key) {
  std::string company = http::query_company(ctx);
  http::require_permission(ctx, company, permission_key);
  return company;
}

}  // namespace morvinta::workbench
