#pragma once
// Year-end: the routes under "/api/v1/yearend".
#include "api/router.hpp"

namespace morvinta::api::routes {

Router build_yearend_router();

}  // namespace morvinta::api::routes
