/*
 * Declares one builder per insight route group; each returns a new router for the prefix beside
 * it.
 */
#pragma once
#include "http/router.hpp"

namespace morvinta::checks {

http::Router build_anomalies_router();     // "/api/v1/anomalies"
http::Router build_action_items_router();  // "/api/v1/action-items"
http::Router build_recap_router();         // "/api/v1/recap"
http::Router build_search_router();        // "/api/v1/search"

}  // namespace morvinta::checks
