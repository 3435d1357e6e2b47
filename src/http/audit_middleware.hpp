#pragma once
#include "http/router.hpp"

namespace morvinta::http {

// Records every successful POST, PUT or DELETE under "/api/v1/" (outside the
// audit and auth routes) in the audit log through the state's audit queue,
// without delaying the response.
Middleware audit_middleware();

}  // namespace morvinta::http
