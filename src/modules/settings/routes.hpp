#pragma once
// System settings, backups and monitoring: the routes under
// "/api/v1/settings" and "/api/v1/monitor".
#include <memory>

#include "http/restart_signal.hpp"
#include "http/router.hpp"

namespace morvinta::settings {

// POST "/restart" sets `restart`; the serving process acts on it.
http::Router build_settings_router(std::shared_ptr<http::RestartSignal> restart);
// With a signal nobody waits on: a restart request is answered, and the
// process goes on (in-process test servers).
http::Router build_settings_router();
http::Router build_monitor_router();

}  // namespace morvinta::settings
