#pragma once
// Chart of accounts and master data: the routes under "/api/v1/ledger", "/api/v1/coa-templates" and "/api/v1/imports".
#include "http/router.hpp"

namespace morvinta::ledger {

http::Router build_ledger_router();
http::Router build_coa_templates_router();
http::Router build_imports_router();

}  // namespace morvinta::ledger
