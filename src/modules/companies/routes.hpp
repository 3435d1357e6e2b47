#pragma once
// The routers of company administration, demo data and exports.
#include "http/router.hpp"

namespace morvinta::companies {

http::Router build_company_router();  // "/api/v1/companies"
http::Router build_demo_router();     // "/api/v1/demo"
http::Router build_exports_router();  // "/api/v1/exports"

}  // namespace morvinta::companies
