#pragma once
// Users, sessions and authentication: the routes under "/api/v1/auth".
#include "http/router.hpp"

namespace morvinta::auth {

http::Router build_auth_router();

}  // namespace morvinta::auth
