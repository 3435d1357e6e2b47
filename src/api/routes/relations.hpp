#pragma once
// Customers and suppliers: the routes under "/api/v1/relations".
#include "api/router.hpp"

namespace morvinta::api::routes {

Router build_relations_router();

}  // namespace morvinta::api::routes
