#pragma once
// System settings, backups and monitoring: the routes under
// "/api/v1/settings" and "/api/v1/monitor".
#include "http/router.hpp"

namespace morvinta::settings {

http::Router build_settings_router();
http::Router build_monitor_router();

}  // namespace morvinta::settings
