// The administrator's restart of the server process. The route only asks;
// the process stops accepting, lets running requests finish, stops its
// loops, closes the database and runs its own executable anew.
#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/settings/handlers.hpp"

namespace morvinta::settings {

Response restart_app(RequestContext& ctx, RestartSignal& restart) {
  require_admin_permission(*ctx.app().pool, ctx.request.headers, "admin.users");
  // A second request while one is under way gets the same answer and
  // starts nothing.
  if (restart.request()) {
    core::log::info("morvinta_api::routes::settings", "restart_app: admin requested process restart");
  }
  nlohmann::ordered_json out;
  out["status"] = "restarting";
  out["message"] =
      "Server-proces sluit af; zelf-respawn-helper is gestart. UI ververst zichzelf zodra de server weer reageert.";
  return Response::json(out);
}

}  // namespace morvinta::settings
