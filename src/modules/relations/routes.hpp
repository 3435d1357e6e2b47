#pragma once
// Relations: the routes under "/api/v1/relations".
#include "http/router.hpp"

namespace morvinta::relations {

http::Router build_relations_router();

}  // namespace morvinta::relations
