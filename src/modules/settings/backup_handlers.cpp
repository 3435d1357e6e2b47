// The administrator's backup routes: make one now, list, download, delete,
// and stage a restore for the next start.
#include "modules/settings/handlers.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "core/file_range.hpp"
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
  // Each route calls this before it touches a backup or the database's settings.
  return require_admin_permission(*ctx.app().pool, ctx.request.headers, "admin.settings");
}

// Both restore routes answer with this. `bytes` is the size stage_restore reports, which need not
// equal the size of the upload.
Response pending_reply(const std::string& filename, std::uint64_t bytes, const fs::path& pending) {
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
    // A quote would end the quoted name early, so it is left out: a"b.db is sent as "ab.db".
    if (c != '"') value += c;
  }
  value += '"';
  // The bytes are read as unsigned so that UTF-8 names pass. As a signed char, a byte such as 0xC3
  // would be negative and count as a control character. A line break in the name would otherwise
  // end the header line.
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
  // What is streamed: a backup file itself, or a private temporary file
  // (0600, removed once the response is done with) kept alive by `owner`.
  std::shared_ptr<core::TempFile> owner;
  fs::path file;
  std::string name;
  // Without a filename the route serves the live database as it is now, through a fresh snapshot;
  // with one it serves that stored backup.
  if (!q.filename) {
    try {
      // The temporary file has its owner before the snapshot is written, so a failed snapshot does
      // not leave it behind.
      owner = std::make_shared<core::TempFile>("snapshot");
      storage::snapshot_database(pool, owner->path());
    } catch (const std::exception& e) {
      throw ApiError::storage(std::string("snapshot failed: ") + e.what());
    }
    file = owner->path();
    name = "morvinta_live_" + core::local_file_stamp(core::now()) + ".db";
  } else {
    file = resolve_backup_file(pool, *q.filename);
    name = *q.filename;
  }
  std::string head;
  try {
    const core::FileRange whole = core::whole_file(file);
    // Eight bytes are enough, as that is the length of the sealed format's magic. Reading them
    // also turns a missing or unreadable file into a not-found answer before any response is
    // built.
    head = core::read_range({file, 0, std::min<std::uint64_t>(whole.length, 8)});
  } catch (const std::exception& e) {
    throw ApiError::not_found("Backup file", file.string() + ": " + e.what());
  }
  const std::string password = storage::get_secret_setting(pool, "default", "backup_encryption_password");
  // Only a plain file is sealed, and only when a password is set. A backup that is already sealed
  // goes out unchanged under its own name, so it is never wrapped twice; without a password a
  // plain file is sent plain.
  if (!password.empty() && !is_sealed_backup(head)) {
    try {
      // The new file is held in its own variable while sealing, because `owner` may still hold the
      // snapshot being read. Replacing `owner` first would remove the source.
      auto sealed = std::make_shared<core::TempFile>("backup-download");
      seal_backup_file(core::whole_file(file), sealed->path(), password);
      owner = std::move(sealed);  // a plain snapshot made above is removed here
    } catch (const std::exception& e) {
      throw ApiError::storage(std::string("backup encrypt: ") + e.what());
    }
    // The path must follow the new owner, since the old one may point to the snapshot that was
    // just removed.
    file = owner->path();
    name += ".enc";
  }
  Response response;
  response.headers.set("content-type", "application/octet-stream");
  response.headers.set("content-disposition", attachment_header(name));
  response.file = file;
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  response.file_size = ec ? 0 : size;  // the server measures the file it opens
  // The file is streamed after this function returns, so the response has to take over the owner.
  // It stays empty for a stored backup, which must not be removed after sending.
  response.owner = std::move(owner);
  return response;
}

Response delete_backup(RequestContext& ctx) {
  const auto body = ctx.body<BackupFileBody>();
  require_settings_admin(ctx);
  const fs::path path = resolve_backup_file(*ctx.app().pool, body.filename);
  std::error_code ec;
  // A file that disappeared after the lookup is no error: remove then returns false and leaves
  // `ec` clear, so the answer is still "deleted".
  fs::remove(path, ec);
  if (ec) throw ApiError::storage("delete failed: " + ec.message());
  Json out;
  out["status"] = "deleted";
  out["filename"] = body.filename;
  return Response::json(out);
}

Response restore_backup_upload(RequestContext& ctx) {
  // The upload is spooled to disk; the image is opened, checked and staged
  // from the file a chunk at a time, never held whole.
  SpooledMultipartReader form(ctx.request, kRestoreUploadLimit);
  require_settings_admin(ctx);
  std::vector<core::FileRange> files;
  std::string filename;
  std::optional<std::string> password;
  try {
    // Parts may come in any order. Every part not named "password" counts as file content whatever
    // its field name, and the last such part sets the filename. Parts of 10 and 5 bytes are both
    // kept, to be joined into 15.
    while (auto part = form.next_part()) {
      if (part->head.name == "password") {
        // The password is the one part read into memory, so it has its own, smaller limit. File
        // parts are kept only as ranges.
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
  // Empty file parts were skipped above, so a form with an empty file ends here as well.
  if (files.empty()) throw ApiError::validation("Geen bestand ontvangen");
  // A password sent with the form wins over the stored setting, even when it is empty; the setting
  // is used only when the form has no such part.
  const std::string key =
      password ? *password : storage::get_secret_setting(*ctx.app().pool, "default", "backup_encryption_password");
  // Declared outside the try so that a joined temporary file lives until stage_restore has read
  // it.
  std::shared_ptr<core::TempFile> joined;
  core::FileRange content;
  try {
    content = core::join_ranges(files, joined);
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("read upload: ") + e.what());
  }
  // Staging stands outside the try above, so its own errors, such as those about the password, are
  // not reported as a failure to read the upload.
  const StagedRestore staged = stage_restore(*ctx.app().pool, content, key);
  return pending_reply(filename, staged.bytes, staged.pending);
}

Response restore_backup_from_list(RequestContext& ctx) {
  const auto body = ctx.body<BackupFileBody>();
  require_settings_admin(ctx);
  auto& pool = *ctx.app().pool;
  const fs::path path = resolve_backup_file(pool, body.filename);
  const std::string password = backup_password_for(pool, body.password);
  core::FileRange content;
  try {
    content = core::whole_file(path);
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("read backup: ") + e.what());
  }
  // From here the restore is the same as for an upload. The running database keeps serving, and
  // the staged file takes effect at the next start.
  const StagedRestore staged = stage_restore(pool, content, password);
  return pending_reply(body.filename, staged.bytes, staged.pending);
}

}  // namespace morvinta::settings
