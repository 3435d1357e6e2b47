#pragma once
// CSV master-data imports: the routes under "/api/v1/imports".
#include "api/router.hpp"

namespace morvinta::api::routes {

Router build_imports_router();

}  // namespace morvinta::api::routes
