#pragma once
// The JSON API under "/api/v1": every route module nested under its prefix,
// wrapped in authentication, audit, CORS, tracing and the API's own headers.
#include <string>
#include <utility>
#include <vector>

#include "http/app_state.hpp"
#include "http/router.hpp"

namespace morvinta::http {

// Allowed cross-origin origins, read from MORVINTA_CORS_ORIGINS.
struct CorsOrigins {
  bool any = false;
  std::vector<std::string> origins;
};
CorsOrigins cors_origins_from(const char* value);

Middleware cors_layer(CorsOrigins origins);
Middleware trace_layer();
// Sets `name` to `value` on every response that lacks it.
Middleware header_if_absent(std::string name, std::string value);

// `modules` are nested in order, each under its prefix; the first router that
// takes a path answers it.
Router build_api_router(AppState state, std::vector<std::pair<std::string, Router>> modules);

}  // namespace morvinta::http
