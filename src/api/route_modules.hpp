#pragma once
#include "api/router.hpp"

namespace morvinta::api {

// Nests every route module under its "/api/v1/..." prefix, in a fixed order.
void nest_route_modules(Router& api);

}  // namespace morvinta::api
