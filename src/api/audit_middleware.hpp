#pragma once
#include "api/router.hpp"

namespace morvinta::api {

// Records every successful POST, PUT or DELETE under "/api/v1/" (outside the
// audit and auth routes) in the audit log, without delaying the response.
Middleware audit_middleware();

}  // namespace morvinta::api
