#pragma once
// Users, sessions and authentication: the routes under "/api/v1/auth".
#include "api/router.hpp"

namespace morvinta::api::routes {

Router build_auth_router();

}  // namespace morvinta::api::routes
