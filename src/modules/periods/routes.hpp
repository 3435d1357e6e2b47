#pragma once
// Fiscal periods and the year-end: the routes under "/api/v1/periods" and "/api/v1/yearend".
#include "http/router.hpp"

namespace morvinta::periods {

http::Router build_periods_router();
http::Router build_yearend_router();

}  // namespace morvinta::periods
