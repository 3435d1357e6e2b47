// The administrator's backup routes: make one now, list, download, delete,
// and stage a restore for the next start.
#include "modules/settings/handlers.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "core/file_range.hpp"
#include "core/files.hpp"
#include "core/temp_file.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/multipart.hpp"
#include "modules/settings/backup_format.hpp"
#include "modules/settings/backups.hpp"
#include "modules/settings/records.hpp"
#include "storage-sqlite/secret_settings.hpp"
#include "storage-sqlite/snapshot.hpp"

namespace morvinta::settings {

namespace fs = std::filesystem;
using core::ApiError;

namespace {

using Json = nlohmann::ordered_json;

// The upload of a restore may be as large as a whole database; the server's
// body limit still applies.

std::string require_settings_admin(RequestContext& ctx) {
  return require_admin_permission(*ctx.app().pool, ctx.request.headers, "admin.settings");
}

Response pending_reply(const std::string& filename, std::size_t bytes, const fs::path& pending) {
  Json out;
  out["status"] = "pending";
  out["filename"] = filename;
  out["bytes"] = bytes;
  out["pending_path"] = pending.string();
  out["instruction"] = "Sluit de applicatie en start opnieuw. Bij opstart wordt de backup geactiveerd.";
  return Response::json(out);
}

// "attachment; filename=\"...\"" without double quotes in the name; a name
// with control characters gets the bare "attachment".
std::string attachment_header(const std::string& name) {
  std::string value = "attachment; filename=\"";
  for (const char c : name) {
    if (c != '"') value += c;
  }
  value += '"';
  for (const unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return "attachment";
  }
  return value;
}

}  // namespace

Response backup_now(RequestContext& ctx) {
  require_settings_admin(ctx);
  const BackupResult result = run_backup(*ctx.app().pool, core::now());
  Json out;
  out["status"] = "ok";
  out["file"] = result.file.string();
  out["bytes"] = result.bytes;
  out["encrypted"] = result.encrypted;
  out["duration_ms"] = result.duration_ms;
  return Response::json(out);
}

Response list_backups(RequestContext& ctx) {
  require_settings_admin(ctx);
  const fs::path dir = backup_directory(*ctx.app().pool);
  Json items = Json::array();
  for (const auto& file : list_backup_files(dir)) {
    Json item;
    item["filename"] = file.filename;
    item["path"] = file.path;
    item["bytes"] = file.bytes;
    item["modified"] = file.modified;
    items.push_back(std::move(item));
  }
  Json out;
  out["backup_dir"] = dir.string();
  out["items"] = std::move(items);
  return Response::json(out);
}

Response download_backup(RequestContext& ctx) {
  const auto q = ctx.query<BackupDownloadQuery>();
  require_settings_admin(ctx);
  auto& pool = *ctx.app().pool;
  std::string content;
  std::string name;
  if (!q.filename) {
    // The snapshot lives only in a private work file, removed on every path.
    try {
      core::WorkFile work(fs::temp_directory_path(), "morvinta_snapshot_", ".db");
      storage::snapshot_database(pool, work.path());
      content = core::read_whole_file(work.path());
    } catch (const std::exception& e) {
      throw ApiError::storage(std::string("snapshot failed: ") + e.what());
    }
    name = "morvinta_live_" + core::local_file_stamp(core::now()) + ".db";
  } else {
    const fs::path path = resolve_backup_file(pool, *q.filename);
    try {
      content = core::read_whole_file(path);
    } catch (const std::exception& e) {
      throw ApiError::not_found("Backup file", path.string() + ": " + e.what());
    }
    name = *q.filename;
  }
  const std::string password = storage::get_secret_setting(pool, "default", "backup_encryption_password");
  if (!password.empty() && !is_sealed_backup(content)) {
    try {
      const Bytes sealed =
          encrypt_backup(reinterpret_cast<const std::uint8_t*>(content.data()), content.size(), password);
      content.assign(sealed.begin(), sealed.end());
    } catch (const BackupCryptoError& e) {
      throw ApiError::storage(std::string("backup encrypt: ") + e.what());
    }
    name += ".enc";
  }
  Response response;
  response.headers.set("content-type", "application/octet-stream");
  response.headers.set("content-disposition", attachment_header(name));
  response.body = std::move(content);
  return response;
}

Response delete_backup(RequestContext& ctx) {
  const auto body = ctx.body<BackupFileBody>();
  require_settings_admin(ctx);
  const fs::path path = resolve_backup_file(*ctx.app().pool, body.filename);
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) throw ApiError::storage("delete failed: " + ec.message());
  Json out;
  out["status"] = "deleted";
  out["filename"] = body.filename;
  return Response::json(out);
}

Response restore_backup_upload(RequestContext& ctx) {
  // The upload is spooled to disk; the image is checked and staged from
  // the file, never held as one string unless it must be opened.
  SpooledMultipartReader form(ctx.request, kRestoreUploadLimit);
  require_settings_admin(ctx);
  std::vector<core::FileRange> files;
  std::string filename;
  std::optional<std::string> password;
  try {
    while (auto part = form.next_part()) {
      if (part->head.name == "password") {
        if (part->content.length > kMultipartLimit) throw MultipartError("the password part is too large");
        password = SpooledMultipartReader::text(*part);
      } else {
        filename = part->head.filename.value_or("");
        if (part->content.length > 0) files.push_back(part->content);
      }
    }
  } catch (const MultipartError& e) {
    throw ApiError::import_error(std::string("Upload error: ") + e.what());
  }
  if (files.empty()) throw ApiError::validation("Geen bestand ontvangen");
  const std::string key =
      password ? *password : storage::get_secret_setting(*ctx.app().pool, "default", "backup_encryption_password");
  std::shared_ptr<core::TempFile> joined;
  std::optional<core::MappedRange> content;
  try {
    content.emplace(core::join_ranges(files, joined));
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("read upload: ") + e.what());
  }
  const std::string_view bytes = content->view();
  if (is_sealed_backup(bytes)) {
    const std::string image = open_backup_content(std::string(bytes), key);
    content.reset();
    return pending_reply(filename, image.size(), stage_restore(*ctx.app().pool, image));
  }
  // A plain image: the same checks read only its head; the staging copies
  // and checks the file itself.
  (void)open_backup_content(std::string(bytes.substr(0, 64)), key);
  return pending_reply(filename, bytes.size(), stage_restore(*ctx.app().pool, bytes));
}

Response restore_backup_from_list(RequestContext& ctx) {
  const auto body = ctx.body<BackupFileBody>();
  require_settings_admin(ctx);
  auto& pool = *ctx.app().pool;
  const BackupImage backup = read_backup_image(pool, body.filename, body.password);
  return pending_reply(body.filename, backup.image.size(), stage_restore(pool, backup.image));
}

}  // namespace morvinta::settings
