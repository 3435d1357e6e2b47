// The one place that lists the module's paths.
#include "modules/settings/routes.hpp"

#include <memory>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/settings/handlers.hpp"
#include "modules/settings/monitor.hpp"

namespace morvinta::settings {
using namespace morvinta::http;

Router build_settings_router() { return build_settings_router(std::make_shared<RestartSignal>()); }

Router build_settings_router(std::shared_ptr<RestartSignal> restart) {
  Router r;
  r.get("/", list_settings);
  r.post("/", save_setting);
  r.get("/get", get_single_setting);
  r.post("/backup-now", backup_now);
  r.get("/backup/list", list_backups);
  r.get("/backup/download", download_backup);
  r.spooled_upload("POST", "/backup/restore", kRestoreUploadLimit + 64 * 1024, restore_backup_upload);
  r.post("/backup/delete", delete_backup);
  r.post("/backup/restore-from-list", restore_backup_from_list);
  r.post("/backup/preview", preview_backup);
  r.post("/backup/restore-as-scenario", restore_backup_as_scenario);
  r.post("/restart", [restart](RequestContext& ctx) { return restart_app(ctx, *restart); });
  r.post("/send-test-email", send_test_email);
  r.get("/version-check", version_check);
  r.get("/version", get_version);
  r.get("/country-profile", get_country_profile);
  return r;
}

Router build_monitor_router() {
  // The CPU share is measured between two calls of this router.
  auto cpu = std::make_shared<CpuSampler>();
  Router r;
  r.get("/status", [cpu](RequestContext& ctx) {
    auto& pool = *ctx.app().pool;
    require_admin_permission(pool, ctx.request.headers, "admin.settings");
    const auto started = std::chrono::time_point_cast<std::chrono::nanoseconds>(ctx.app().started_at);
    return Response::json(collect_monitor_status(pool, *cpu, started));
  });
  return r;
}

}  // namespace morvinta::settings
