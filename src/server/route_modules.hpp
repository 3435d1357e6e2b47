#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/restart_signal.hpp"
#include "http/router.hpp"

namespace morvinta::server {

// Every module's router under its "/api/v1/..." prefix, in a fixed order.
std::vector<std::pair<std::string, http::Router>> route_modules();
// The same, the restart route setting `restart`.
std::vector<std::pair<std::string, http::Router>> route_modules(const std::shared_ptr<http::RestartSignal>& restart);

}  // namespace morvinta::server
