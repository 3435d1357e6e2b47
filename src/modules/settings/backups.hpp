#pragma once
// Backup files: where they live, how they are named and made, pruned, listed
// and opened, and how a restore is staged for the next start. No HTTP types:
// the routes and the scheduled backup share these rules.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "core/file_range.hpp"
#include "core/temp_file.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::settings {

// `backup_path` of company "default" when set, else "backups" beside the
// database file ("." when its path has no folder). Not created here.
std::filesystem::path backup_directory(storage::Pool& pool);

// "morvinta_" + anything, ending ".db" or ".db.enc", valid UTF-8.
bool is_backup_name(std::string_view name);

// The path of an existing backup file named by a client. Throws Validation
// "error.backup.invalid_filename" (empty, "/", "\", "..", no "morvinta_"
// prefix, another ending; in that order) or NotFound ("Backup", name).
std::filesystem::path resolve_backup_file(storage::Pool& pool, std::string_view name);

struct BackupResult {
  std::filesystem::path file;
  std::uint64_t bytes = 0;
  bool encrypted = false;
  std::uint64_t duration_ms = 0;
};

// What made a backup, as its log line says: the route, the backup loop's
// first pass at start-up, or a later pass.
enum class BackupKind { Manual, StartUp, Scheduled };

// The name of the n-th backup (from 1) of the local minute of `now`:
// "morvinta_" + "%Y-%m-%d_%H-%M" (+ "_<n>" from the second on) + ".db" or
// ".db.enc".
std::string backup_file_name(core::Timestamp now, bool encrypted, unsigned n);

// Makes one backup now, for the route and the backup loop alike: a
// snapshot through SQLite's online backup API into a work file beside the
// target, sealed there when `backup_encryption_password` is set, flushed and
// given the backup_file_name of the minute numbered one past the highest a
// file of that minute and ending has (never replacing one), so no file ever
// carries a backup name half written, each backup keeps a file of its own
// and no name is given twice. Then prunes to `backup_keep_count` (the new
// file always stays), logs the kind, and records the five monitor figures.
// Throws Storage with the failed step.
BackupResult run_backup(storage::Pool& pool, core::Timestamp now, BackupKind kind = BackupKind::Manual);

// One pass of the backup loop: nothing unless `backup_enabled` is
// "true"; a failure is recorded as "failed" with 0 bytes; mails
// `notification_email` after a failure, and after a success when
// `backup_notify_success` is "true". Never throws.
void run_backup_pass(storage::Pool& pool, core::Timestamp now, BackupKind kind = BackupKind::Scheduled);

// Hours between two scheduled passes: `backup_interval_hours` ("+"? digits),
// 24 for any other text, never under 1.
std::uint64_t backup_interval_hours(storage::Pool& pool);

// Deletes the oldest recognised backups beyond `keep`, never `newest`. Age
// is the time each was made: its file's last write, then, within one tick
// of the file system's clock, the order in which the names of a minute are
// given (names of another shape by their bytes). Names do not follow age:
// "_10" sorts before "_2", and files named before the numbers were given
// one past the highest took the first free number.
void prune_backups(const std::filesystem::path& dir, std::uint64_t keep, const std::filesystem::path& newest);

// "7" unless the text is plain decimal digits with an optional "+".
std::uint64_t keep_count_of(std::string_view text);

struct BackupFileInfo {
  std::string filename;
  std::string path;
  std::uint64_t bytes = 0;
  std::string modified;  // RFC 3339 UTC, whole seconds; "" before 1970
};

// Recognised backups of the folder, the newest made first (the age of
// prune_backups); none when the folder is missing. Throws Storage
// "read_dir failed: ...".
std::vector<BackupFileInfo> list_backup_files(const std::filesystem::path& dir);

// Writes the plain SQLite image of a backup's `content` to `target` and
// returns its size: a sealed one is opened with `password` ("" refused first
// with "error.backup.password_required") and reaches `target` only once its
// tag verified; what is no SQLite image is refused ("Dit is geen geldig
// SQLite backup-bestand"). Held a chunk at a time, never whole. Throws
// Validation, or std::runtime_error when a file cannot be read or written.
std::uint64_t open_backup_into(const core::FileRange& content, const std::filesystem::path& target,
                               std::string_view password);

// The password a backup named from the list is opened with: `password` when
// given and not empty, else the stored `backup_encryption_password`.
std::string backup_password_for(storage::Pool& pool, const std::optional<std::string>& password);

struct BackupImage {
  std::filesystem::path file;             // the backup named
  std::shared_ptr<core::TempFile> image;  // its plain image, private to us
  std::uint64_t bytes = 0;
};

// The plain image of the backup file a client names (resolve_backup_file)
// in a private temporary file (0600, removed with the last owner), opened
// with backup_password_for(). Throws what resolve_backup_file and
// open_backup_into throw, and Storage "read backup: ...".
BackupImage read_backup_image(storage::Pool& pool, std::string_view filename,
                              const std::optional<std::string>& password);

struct StagedRestore {
  std::filesystem::path pending;
  std::uint64_t bytes = 0;  // of the plain image
};

// Stages the backup `content` (sealed or plain, opened as open_backup_into
// does) as "pending_restore.db" beside the database file, which the next
// start makes the live database: written to a work file beside it, checked
// (PRAGMA quick_check "ok" and a `companies` table, else "Dit is geen
// geldig SQLite backup-bestand"), flushed and renamed under one lock. A
// refused or failed restore leaves an earlier pending file as it was.
// Throws Validation or Storage.
StagedRestore stage_restore(storage::Pool& pool, const core::FileRange& content, std::string_view password);

}  // namespace morvinta::settings
