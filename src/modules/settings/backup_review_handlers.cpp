// The administrator's looks into a backup without restoring it: the preview
// beside the live books, and one company of it restored as a scenario.
#include <nlohmann/json.hpp>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/settings/backup_preview.hpp"
#include "modules/settings/backup_scenario.hpp"
#include "modules/settings/backups.hpp"
#include "modules/settings/handlers.hpp"
#include "modules/settings/records.hpp"

namespace morvinta::settings {

namespace {

using Json = nlohmann::ordered_json;

// Each year becomes a two-element array, [year, total], so the ascending order of the totals
// survives. No years give [] and not null, because the value starts as an array.
Json year_totals_json(const FiscalYearTotals& years) {
  Json out = Json::array();
  for (const auto& [year, total] : years) out.push_back(Json::array({year, total}));
  return out;
}

}  // namespace

// The permission is checked before the backup is opened or decrypted. `backup` owns the temporary
// image and has to live until preview_backup_image returns.
Response preview_backup(RequestContext& ctx) {
  const auto body = ctx.body<BackupFileBody>();
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, "admin.settings");
  const BackupImage backup = read_backup_image(pool, body.filename, body.password);
  const BackupPreview preview = preview_backup_image(pool, backup.image->path());
  Json tables = Json::array();
  for (const auto& t : preview.tables) {
    Json row;
    row["table"] = t.table;
    row["backup"] = t.backup;
    row["current"] = t.current;
    // Live minus backup: 120 rows now against 100 in the backup give 20, and a negative figure
    // means the live table has fewer rows.
    row["delta"] = t.current - t.backup;
    tables.push_back(std::move(row));
  }
  // Taken from the backup file itself; the temporary image was written just now and would show the
  // time of this request.
  const auto modified = file_modified_utc(backup.file);
  Json out;
  out["filename"] = body.filename;
  out["bytes"] = preview.bytes;
  out["modified"] = modified ? Json(*modified) : Json(nullptr);
  out["tables"] = std::move(tables);
  out["fiscal_years_backup"] = year_totals_json(preview.backup_years);
  out["fiscal_years_current"] = year_totals_json(preview.current_years);
  return Response::json(out);
}

Response restore_backup_as_scenario(RequestContext& ctx) {
  const auto body = ctx.body<RestoreAsScenarioBody>();
  auto& pool = *ctx.app().pool;
  const std::string admin = require_admin_permission(pool, ctx.request.headers, "admin.settings");
  // The restore upgrades and rewrites this private image, so the backup file in the folder stays
  // as it was.
  const BackupImage backup = read_backup_image(pool, body.filename, body.password);
  const ScenarioRestore restored =
      restore_image_as_scenario(pool, backup.image->path(), body.filename, body.source_company_id, admin);
  Json rows = Json::object();
  // The ordered JSON type keeps insertion order, so the tables appear in the order they were
  // copied.
  for (const auto& [table, count] : restored.rows_copied) rows[std::string(table)] = count;
  Json out;
  out["status"] = "created";
  out["scenario_id"] = restored.scenario_id;
  out["parent_company_id"] = body.source_company_id;
  out["label"] = restored.label;
  out["source_company_in_backup"] = body.source_company_id;
  out["rows_copied"] = std::move(rows);
  return Response::json(out);
}

}  // namespace morvinta::settings
