#pragma once
#include <string>
#include <utility>
#include <vector>

#include "http/router.hpp"

namespace morvinta::server {

// Every module's router under its "/api/v1/..." prefix, in a fixed order.
std::vector<std::pair<std::string, http::Router>> route_modules();

}  // namespace morvinta::server
