#pragma once
// Audit files: the routes under "/api/v1/xaf" (import, peek, export).
#include "http/router.hpp"

namespace morvinta::xaf {

http::Router build_xaf_router();

}  // namespace morvinta::xaf
