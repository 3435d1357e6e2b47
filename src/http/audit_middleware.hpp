#pragma once
#include "http/router.hpp"

namespace morvinta::http {

// Records every successful POST, PUT or DELETE under "/api/v1/" (outside the
// audit and auth routes) in the audit log: in the request's own write
// transaction where it takes the row in (storage::RequestAudit: a booking's
// row is stored with the booking or not at all), else in a short write of
// its own before the answer leaves (storage::store_request_audit; the
// state's audit queue tries again a row that could not be written then).
// A request that says it stored nothing (storage::discard_request_audit) is
// not recorded.
Middleware audit_middleware();

}  // namespace morvinta::http
