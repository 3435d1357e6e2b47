#pragma once
// Fiscal periods: the routes under "/api/v1/periods".
#include "api/router.hpp"

namespace morvinta::api::routes {

Router build_periods_router();

}  // namespace morvinta::api::routes
