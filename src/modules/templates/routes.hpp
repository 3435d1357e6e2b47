#pragma once
// Booking templates: the routes under "/api/v1/templates".
#include "http/router.hpp"

namespace morvinta::templates {

http::Router build_templates_router();

}  // namespace morvinta::templates
