#pragma once
// The routers of groups and permissions, the audit trail and the ledger
// integrity check.
#include "http/router.hpp"

namespace morvinta::access {

http::Router build_groups_router();     // "/api/v1/groups"
http::Router build_audit_router();      // "/api/v1/audit"
http::Router build_integrity_router();  // "/api/v1/integrity"

}  // namespace morvinta::access
