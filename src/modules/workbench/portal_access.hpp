#pragma once
// The access rule of every client-portal route.
#include <string>
#include <string_view>

#include "http/router.hpp"

namespace morvinta::workbench {

// The company of the query string ("default" when it names none), once
// the caller holds `permission_key` there; throws Validation
// "error.unauthorized" / "error.permission_denied" before anything is read.
std::string portal_company(const http::RequestContext& ctx, std::string_view permission_key);

}  // namespace morvinta::workbench
