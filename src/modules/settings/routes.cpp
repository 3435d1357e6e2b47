// The one place that lists the module's paths.
#include "modules/settings/routes.hpp"

#include <memory>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/settings/handlers.hpp"
#include "modules/settings/monitor.hpp"

namespace morvinta::settings {
using namespace morvinta::http;

// The new signal stays alive through the "/restart" handler, which holds a share of it.
Router build_settings_router() { return build_settings_router(std::make_shared<RestartSignal>()); }

// Paths are relative to where the router is mounted. The last argument of each route states who
// may call it, so a new route needs that choice too.
Router build_settings_router(std::shared_ptr<RestartSignal> restart) {
  Router r;
  r.get("/", list_settings, member());
  r.post("/", save_setting, writer());
  r.get("/get", get_single_setting, member());
  r.post("/backup-now", backup_now, admin("admin.settings"));
  r.get("/backup/list", list_backups, admin("admin.settings"));
  r.get("/backup/download", download_backup, admin("admin.settings"));
  // The body may be 64 KiB larger than kRestoreUploadLimit: 1073807360 bytes against 1073741824. A
  // body slightly past the limit thus still reaches the handler.
  r.spooled_upload("POST", "/backup/restore", kRestoreUploadLimit + 64 * 1024, restore_backup_upload, admin("admin.settings"));
  r.post("/backup/delete", delete_backup, admin("admin.settings"));
  r.post("/backup/restore-from-list", restore_backup_from_list, admin("admin.settings"));
  r.post("/backup/preview", preview_backup, admin("admin.settings"));
  r.post("/backup/restore-as-scenario", restore_backup_as_scenario, admin("admin.settings"));
  // The lambda supplies the second argument that restart_app needs. It captures the shared pointer
  // by value because the handler outlives this function.
  r.post("/restart", [restart](RequestContext& ctx) { return restart_app(ctx, *restart); }, admin("admin.users"));
  r.post("/send-test-email", send_test_email, admin("admin.settings"));
  r.get("/version-check", version_check, signed_in());
  r.get("/version", get_version, public_route());
  r.get("/country-profile", get_country_profile, member());
  return r;
}

// Each router gets a sampler of its own, kept alive by the route's capture. Two clients polling it
// shorten each other's span: after a call at 0 s and another at 2 s, the second figure covers just
// those 2 s.
Router build_monitor_router() {
  // The CPU share is measured between two calls of this router.
  auto cpu = std::make_shared<CpuSampler>();
  Router r;
  r.get("/status", [cpu](RequestContext& ctx) {
    auto& pool = *ctx.app().pool;
    require_admin_permission(pool, ctx.request.headers, "admin.settings");
    // Brings the start time to the nanosecond resolution in which the uptime is reckoned.
    const auto started = std::chrono::time_point_cast<std::chrono::nanoseconds>(ctx.app().started_at);
    return Response::json(collect_monitor_status(pool, *cpu, started));
  }, admin("admin.settings"));
  return r;
}

}  // namespace morvinta::settings
