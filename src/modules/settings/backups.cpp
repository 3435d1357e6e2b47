/*
 * Makes, names, prunes, lists and opens backup files, and stages a restore for the next start. A
 * scheduled pass enters at run_backup_pass and goes through run_backup, which snapshots the
 * database into a work file, seals it when a password is stored, names it, prunes the folder and
 * records the figures. Numbering and age order both read names back through given_name, so the
 * name shape there and in backup_file_name has to change together. In the other direction,
 * read_backup_image and stage_restore share open_backup_into, which turns plain or sealed content
 * into a plain image. Settings and the folder itself carry the state between calls.
 */
#include "modules/settings/backups.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <tuple>

#include "core/api_error.hpp"
#include "core/encoding.hpp"
#include "core/files.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "modules/mail/mail.hpp"
#include "modules/settings/backup_format.hpp"
#include "storage-sqlite/secret_settings.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/snapshot.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::settings {

namespace fs = std::filesystem;
using core::ApiError;

namespace {

constexpr std::string_view kLogTarget = "morvinta_api::routes::settings";
constexpr std::string_view kNotSqlite = "Dit is geen geldig SQLite backup-bestand";
constexpr const char* kStatsDescription = "v0.80.0 monitor-stats — auto-written by backup loop";

// The live database's file, as the pool opened it (DATABASE_URL at start).
fs::path database_path(storage::Pool& pool) { return storage::database_file_path(pool.url()); }

// A bare file name such as "books.db" has an empty parent path; "." keeps the result usable as a
// folder.
fs::path folder_of(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// The rows go in as one transaction, so a reader never sees the time of one backup beside the size
// of another. With `ok` false the size is written as 0, whatever `result` holds.
void record_backup_stats(storage::Pool& pool, const BackupResult& result, bool ok) {
  const std::pair<const char*, std::string> rows[] = {
      {"monitor.last_backup_at", core::format_rfc3339_utc(core::now())},
      {"monitor.last_backup_bytes", std::to_string(ok ? result.bytes : 0)},
      {"monitor.last_backup_duration_ms", std::to_string(result.duration_ms)},
      {"monitor.last_backup_status", ok ? "ok" : "failed"},
      {"monitor.last_backup_encrypted", result.encrypted ? "true" : "false"},
  };
  try {
    auto conn = pool.acquire();
    storage::WriteTransaction tx(conn);
    for (const auto& [key, value] : rows) {
      auto stmt = conn.cached(
          "INSERT OR REPLACE INTO settings (company_id, key, value, description) VALUES ('default', ?1, ?2, ?3)");
      stmt->bind(1, key);
      stmt->bind(2, value);
      stmt->bind(3, kStatsDescription);
      stmt->exec();
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // next round of the loop depends on this.
      stmt->reset();
    }
    tx.commit();
  } catch (const std::exception& e) {
    // The backup itself stands; only its figures are missing.
    core::log::warnf(kLogTarget, "recording backup statistics failed: {}", e.what());
  }
}

// Restores are staged one at a time: two uploads never mix their files.
std::mutex& restore_lock() {
  // A function-local static is constructed once, on first use, even when two threads arrive
  // together.
  static std::mutex lock;
  return lock;
}

}  // namespace

// The setting is read again at each call, so a changed folder applies from the next call on, and
// backups in the former folder are no longer listed or pruned. A relative `backup_path` is
// returned as it stands and so resolves against the working directory, not the database's folder.
fs::path backup_directory(storage::Pool& pool) {
  const std::string configured = storage::get_setting(pool, "default", "backup_path", "");
  if (!configured.empty()) return configured;
  return folder_of(database_path(pool)) / "backups";
}

// Looser than given_name: "morvinta_old.db" has no minute in it but still counts as a backup, and
// is therefore listed and may be pruned.
bool is_backup_name(std::string_view name) {
  return core::is_valid_utf8(name) && name.size() >= 9 && name.starts_with("morvinta_") &&
         (name.ends_with(".db") || name.ends_with(".db.enc"));
}

fs::path resolve_backup_file(storage::Pool& pool, std::string_view name) {
  const auto invalid = [] { return ApiError::validation("error.backup.invalid_filename"); };
  // Checked before the name is joined to the folder, so that it stays a single path component and
  // cannot lead elsewhere.
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos) {
    throw invalid();
  }
  if (name.size() < 9 || !name.starts_with("morvinta_")) throw invalid();
  if (!name.ends_with(".db") && !name.ends_with(".db.enc")) throw invalid();
  const fs::path path = backup_directory(pool) / std::string(name);
  std::error_code ec;
  // Looks at the entry itself without following a symbolic link; whether the content can be read
  // shows later, when the file is opened.
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) throw ApiError::not_found("Backup", std::string(name));
  return path;
}

namespace {

// "+"? ASCII digits, as an unsigned 64-bit number; none for anything else.
std::optional<std::uint64_t> plain_unsigned(std::string_view text) {
  const std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  // Nineteen digits at most: 9999999999999999999 still fits in 64 bits, so the conversion below
  // cannot overflow. Leading zeros count towards the limit.
  if (digits.empty() || digits.size() > 19 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoull(std::string(digits));
}

}  // namespace

// "+5" gives 5, while "", "-1" and "5 " give 7. "0" is a valid number and stays 0, which
// prune_backups takes as keeping just the newest.
std::uint64_t keep_count_of(std::string_view text) { return plain_unsigned(text).value_or(7); }

namespace {

// A name as backups are given theirs: the minute's stem ("morvinta_" +
// "%Y-%m-%d_%H-%M"), the number within that minute (1 for the bare stem)
// and the ending.
struct GivenName {
  std::string stem;
  unsigned number = 1;
  bool encrypted = false;
};

// Takes the name apart from the outside in: the ending goes first, then the 25 characters of the
// stem (9 for the prefix, 16 for the minute) are checked, and what remains must be empty or a
// number. A stem followed by "_2.db.enc" gives number 2, encrypted.
std::optional<GivenName> given_name(std::string_view name) {
  GivenName out;
  if (name.ends_with(".db.enc")) {
    out.encrypted = true;
    name.remove_suffix(7);
  } else if (name.ends_with(".db")) {
    name.remove_suffix(3);
  } else {
    return std::nullopt;
  }
  constexpr std::string_view kShape = "dddd-dd-dd_dd-dd";
  constexpr std::size_t kStem = 9 + kShape.size();
  if (name.size() < kStem || !name.starts_with("morvinta_")) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = name[9 + i];
    // Checks digits and separators by position, not calendar ranges: a month of 99 passes.
    if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return std::nullopt;
  }
  out.stem = std::string(name.substr(0, kStem));
  const std::string_view rest = name.substr(kStem);
  if (rest.empty()) return out;
  // "_2" and up, as given; no leading zero.
  if (rest.size() < 2 || rest.size() > 10 || rest[0] != '_' || rest[1] == '0') return std::nullopt;
  for (const char c : rest.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // `rest` has at most ten characters, an underscore and nine digits, so the largest value is
  // 999999999 and fits an unsigned int.
  out.number = static_cast<unsigned>(std::stoul(std::string(rest.substr(1))));
  // "_1" is refused because the bare stem already means number 1; two names would otherwise claim
  // the same place.
  if (out.number < 2) return std::nullopt;
  return out;
}

// What orders backups by the time each was made: the file's last write (a
// backup is written whole before it gets its name, and never after), then,
// for files written within one tick of the file system's clock, the order
// in which the names of one minute are given; names of another shape by
// their bytes.
struct BackupAge {
  fs::file_time_type written;
  std::string stem;
  unsigned number = 0;
  std::string name;

  // Numbers compare as numbers: within one tick and one stem, "_2" is older than "_10". The full
  // name comes last and separates a plain and a sealed backup with the same stem and number, which
  // keeps the order strict.
  bool operator<(const BackupAge& other) const {
    return std::tie(written, stem, number, name) < std::tie(other.written, other.stem, other.number, other.name);
  }
};

struct FoundBackup {
  fs::path path;
  BackupAge age;
  std::uint64_t bytes = 0;
};

// The recognised backups of `dir`, oldest first; entries that cannot be
// read are left out. `ec` is set when the folder cannot be opened.
std::vector<FoundBackup> found_backups(const fs::path& dir, std::error_code& ec) {
  std::vector<FoundBackup> out;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  std::error_code next;
  // `next` is kept apart from `ec`: an error while walking ends the loop and returns what was
  // found so far, and the caller sees `ec` set just when the folder could not be opened.
  for (fs::directory_iterator end; !next && it != end; it.increment(next)) {
    std::string name = it->path().filename().string();
    if (!is_backup_name(name)) continue;
    std::error_code meta;
    const auto bytes = fs::file_size(it->path(), meta);
    // A file that vanishes between the listing and this look at it is skipped and does not fail
    // the whole listing.
    if (meta) continue;
    const auto written = fs::last_write_time(it->path(), meta);
    if (meta) continue;
    // Starts with the whole name as stem and number 0, which stands for names of another shape;
    // given_name then replaces both where it recognises the minute.
    FoundBackup found{it->path(), {written, name, 0, name}, bytes};
    if (const auto given = given_name(name)) {
      found.age.stem = given->stem;
      found.age.number = given->number;
    }
    out.push_back(std::move(found));
  }
  std::sort(out.begin(), out.end(), [](const FoundBackup& a, const FoundBackup& b) { return a.age < b.age; });
  return out;
}

}  // namespace

// Sets `newest` apart first and then deletes from the oldest end. With keep 7 and ten other
// backups, six others may stay and four go. Paths are compared as written, so `newest` has to be
// spelled with the same `dir`.
void prune_backups(const fs::path& dir, std::uint64_t keep, const fs::path& newest) {
  std::error_code ec;
  std::vector<FoundBackup> found = found_backups(dir, ec);
  if (ec) return;
  std::erase_if(found, [&](const FoundBackup& f) { return f.path == newest; });  // the backup just made always stays
  // Zero is handled apart because 0 - 1 would wrap to a huge unsigned number and nothing would
  // ever be pruned.
  const std::uint64_t keep_others = keep == 0 ? 0 : keep - 1;
  if (found.size() <= keep_others) return;
  const std::size_t drop = found.size() - keep_others;
  for (std::size_t i = 0; i < drop; ++i) {
    std::error_code gone;
    // remove() returns false without an error when the file is already gone; that case is passed
    // over silently. A file that cannot be deleted is logged and the loop goes on with the next.
    if (fs::remove(found[i].path, gone) && !gone) {
      core::log::infof(kLogTarget, "Removed old backup: {}", found[i].path.string());
    } else if (gone) {
      core::log::warnf(kLogTarget, "Failed to remove old backup {}: {}", found[i].path.string(), gone.message());
    }
  }
}

namespace {

// The steady clock is not moved by changes to the system time, so the difference cannot turn
// negative.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point started) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace

// The stem is local time, so it can come back when the clocks are set back an hour; next_number
// then continues the numbering of the earlier files. given_name has to be able to read whatever is
// built here.
std::string backup_file_name(core::Timestamp now, bool encrypted, unsigned n) {
  std::string name = "morvinta_" + core::local_file_stamp_minutes(now);
  if (n > 1) name += "_" + std::to_string(n);
  return name + (encrypted ? ".db.enc" : ".db");
}

namespace {

std::string_view created_text(BackupKind kind, bool encrypted) {
  switch (kind) {
    case BackupKind::Manual: return "Manual backup created: ";
    case BackupKind::StartUp: return encrypted ? "Encrypted start-up backup created: " : "Start-up backup created: ";
    case BackupKind::Scheduled: break;
  }
  return encrypted ? "Encrypted backup created: " : "Backup created: ";
}

// The number the next backup of the minute of `stem` gets: one past the
// highest a file of that minute and ending has, so that a name freed by
// pruning an older backup of the minute is never given again.
unsigned next_number(const fs::path& dir, const std::string& stem, bool encrypted) {
  // With the bare stem and "_3" in the folder the answer is 4, although 2 is free. Plain and
  // sealed backups are numbered separately. When the folder cannot be read the count starts at 1
  // and name_backup moves on from any name that is taken.
  unsigned highest = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto given = given_name(it->path().filename().string());
    if (given && given->stem == stem && given->encrypted == encrypted) highest = std::max(highest, given->number);
  }
  return highest + 1;
}

// Gives the finished work file the next backup name of the minute, never
// replacing a file (one that another backup names at the same moment takes
// the number after it).
fs::path name_backup(core::WorkFile& work, const fs::path& dir, core::Timestamp now, bool encrypted) {
  const std::string stem = "morvinta_" + core::local_file_stamp_minutes(now);
  // The number is a first proposal: another backup may take it between the scan and the commit,
  // and then the next one is tried.
  for (unsigned n = next_number(dir, stem, encrypted);; ++n) {
    fs::path target = dir / backup_file_name(now, encrypted, n);
    if (work.commit_as_new(target)) return target;
  }
}

}  // namespace

BackupResult run_backup(storage::Pool& pool, core::Timestamp now, BackupKind kind) {
  const auto started = std::chrono::steady_clock::now();
  const fs::path dir = backup_directory(pool);
  const std::uint64_t keep = keep_count_of(storage::get_setting(pool, "default", "backup_keep_count", "7"));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw ApiError::storage("Failed to create backup directory: " + ec.message());
  // Read once, so the encrypted flag, the sealing and the ending of the name agree even if the
  // setting changes during the run.
  const std::string password = storage::get_secret_setting(pool, "default", "backup_encryption_password");

  BackupResult result;
  result.encrypted = !password.empty();
  try {
    // Optional so that the plain snapshot can be destroyed as soon as the sealed file is complete,
    // ahead of the end of the block.
    std::optional<core::WorkFile> snapshot;
    // The leading dot keeps the work file from passing is_backup_name, so a listing or pruning at
    // the same moment leaves it out.
    snapshot.emplace(dir, ".morvinta_snapshot_", ".tmp");
    storage::snapshot_database(pool, snapshot->path());
    if (result.encrypted) {
      core::WorkFile sealed(dir, kSealingPrefix, ".tmp");
      seal_backup_into(core::whole_file(snapshot->path()), sealed, password);
      snapshot.reset();  // the plain image never outlives the sealed one's making
      // The size of the sealed file, not of the plain image; it is read while the file still
      // stands under its work name.
      result.bytes = fs::file_size(sealed.path());
      result.file = name_backup(sealed, dir, now, true);
    } else {
      result.bytes = fs::file_size(snapshot->path());
      result.file = name_backup(*snapshot, dir, now, false);
    }
  } catch (const BackupCryptoError& e) {
    throw ApiError::storage(std::string("Encrypt failed: ") + e.what());
  } catch (const ApiError&) {
    // Passed on unchanged; the handler below would otherwise put a second prefix before its text.
    throw;
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("Backup failed: ") + e.what());
  }
  // Pruning waits until the new backup has its final name, so a run that failed above has cost no
  // older backup.
  prune_backups(dir, keep, result.file);
  core::log::info(kLogTarget, std::string(created_text(kind, result.encrypted)) + result.file.string());
  result.duration_ms = elapsed_ms(started);
  // Reached on success alone. A failure leaves this function as an exception without touching the
  // figures; run_backup_pass records it for its own runs.
  record_backup_stats(pool, result, true);
  return result;
}

// "0" is a valid number and is raised to 1, while "" or "abc" falls back to 24.
std::uint64_t backup_interval_hours(storage::Pool& pool) {
  const std::string text = storage::get_setting(pool, "default", "backup_interval_hours", "24");
  return std::max<std::uint64_t>(plain_unsigned(text).value_or(24), 1);  // under an hour counts as one: no backup storm
}

void run_backup_pass(storage::Pool& pool, core::Timestamp now, BackupKind kind) {
  if (storage::get_setting(pool, "default", "backup_enabled", "false") != "true") return;
  const auto started = std::chrono::steady_clock::now();
  // Read ahead of the try block because both the success mail and the failure mail need it.
  const std::string recipient = storage::get_setting(pool, "default", "notification_email", "");
  try {
    const BackupResult result = run_backup(pool, now, kind);
    if (recipient.empty() || storage::get_setting(pool, "default", "backup_notify_success", "false") != "true") {
      return;
    }
    // A mail that cannot be sent comes back as a text and is just logged, so the finished backup
    // still counts as a success.
    const auto failure =
        http::send_email(pool, recipient, "Morvinta - Backup geslaagd",
                         fmt::format("Backup aangemaakt: {} ({} bytes)", result.file.filename().string(), result.bytes));
    if (failure) core::log::warnf(kLogTarget, "Failed to send backup success email: {}", *failure);
  } catch (const ApiError& e) {
    // The result of the failed run is lost with the exception, so the figures are rebuilt here:
    // bytes stay 0, the encryption flag is read again from the settings, and the duration counts
    // from the start of the pass.
    BackupResult failed;
    failed.encrypted = !storage::get_secret_setting(pool, "default", "backup_encryption_password").empty();
    failed.duration_ms = elapsed_ms(started);
    // Recorded before the recipient is looked at, so the failure shows in the figures even when
    // there is nobody to mail.
    record_backup_stats(pool, failed, false);
    core::log::errorf(kLogTarget, "{}", e.text());
    if (recipient.empty()) return;
    const auto failure = http::send_email(
        pool, recipient, "Morvinta - Backup mislukt",
        fmt::format("De automatische backup is mislukt: {}\n\nControleer de backup instellingen.", e.text()));
    if (failure) core::log::warnf(kLogTarget, "Failed to send backup failure email: {}", *failure);
  }
}

std::vector<BackupFileInfo> list_backup_files(const fs::path& dir) {
  std::vector<BackupFileInfo> out;
  std::error_code ec;
  // A folder that does not exist yet gives an empty list; one that exists but cannot be opened is
  // an error below.
  if (!fs::exists(dir, ec)) return out;
  const std::vector<FoundBackup> found = found_backups(dir, ec);
  if (ec) throw ApiError::storage("read_dir failed: " + ec.message());
  // found_backups sorts oldest first, so walking it backwards puts the newest on top with the same
  // age order that pruning uses.
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    BackupFileInfo info{it->age.name, core::utf8_lossy(it->path.string()), it->bytes, ""};
    // The file clock may count from another epoch than the system clock, so the time is converted
    // before it is compared with 1970.
    const auto utc = std::chrono::time_point_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(it->age.written));
    if (utc.time_since_epoch().count() >= 0) {
      info.modified = core::format_rfc3339(std::chrono::floor<std::chrono::seconds>(utc), std::chrono::seconds(0),
                                           core::FractionDigits::None);
    }
    out.push_back(std::move(info));
  }
  return out;
}

namespace {

void copy_range(const core::FileRange& from, const fs::path& to) {
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  core::for_each_chunk(from, kBackupChunkBytes, [&](std::string_view bytes) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  });
  // Closing flushes what is still buffered, so a full disk may show up only here; the stream keeps
  // earlier write errors too, and one check after the close covers both.
  out.close();
  if (!out) throw std::runtime_error("write " + to.string() + " failed");
}

// The smaller of the two lengths keeps the read inside the range when the content is shorter than
// the head asked for.
std::string head_of(const core::FileRange& range, std::uint64_t bytes) {
  return core::read_range({range.path, range.offset, std::min(range.length, bytes)});
}

}  // namespace

// The first bytes decide the route. A plain image is copied and the password ignored; a sealed one
// needs a password and is decrypted into `target`. The order of checks decides which error a
// client sees: unusable content is refused before a missing password is.
std::uint64_t open_backup_into(const core::FileRange& content, const fs::path& target, std::string_view password) {
  if (content.length < 8) throw ApiError::validation(std::string(kNotSqlite));
  const std::string head = head_of(content, 16);
  if (!is_sealed_backup(head)) {
    if (!is_sqlite_image(head)) throw ApiError::validation(std::string(kNotSqlite));
    copy_range(content, target);
    return content.length;
  }
  if (password.empty()) throw ApiError::validation("error.backup.password_required");
  std::uint64_t bytes = 0;
  try {
    bytes = open_backup_file(content, target, password);
  } catch (const BackupCryptoError& e) {
    // A wrong password gets a message of its own, so that the client can ask again; other
    // decryption failures carry their cause.
    if (e.kind == BackupCryptoError::Kind::WrongPassword) throw ApiError::validation("error.backup.wrong_password");
    throw ApiError::refusal("error.backup.decrypt_failed", {{"msg", e.what()}});
  }
  // Decryption proves that the content matches the password, not what it is, so the opened file is
  // checked again as a plain one would be.
  if (!is_sqlite_image(head_of(core::whole_file(target), 16))) throw ApiError::validation(std::string(kNotSqlite));
  return bytes;
}

// An empty password counts as not given, so a blank form field falls back to the stored one. The
// result may still be empty, which open_backup_into refuses for a sealed backup.
std::string backup_password_for(storage::Pool& pool, const std::optional<std::string>& password) {
  if (password && !password->empty()) return *password;
  return storage::get_secret_setting(pool, "default", "backup_encryption_password");
}

BackupImage read_backup_image(storage::Pool& pool, std::string_view filename,
                              const std::optional<std::string>& password) {
  BackupImage out;
  // Stands outside the try blocks, so an invalid or unknown name reaches the client as such and
  // not as "read backup: ...".
  out.file = resolve_backup_file(pool, filename);
  const std::string key = backup_password_for(pool, password);
  core::FileRange content;
  try {
    content = core::whole_file(out.file);
    // Shared ownership lets the temporary file outlive this function; a caller has to keep the
    // BackupImage for as long as it uses the path.
    out.image = std::make_shared<core::TempFile>("backup-image");
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("read backup: ") + e.what());
  }
  try {
    out.bytes = open_backup_into(content, out.image->path(), key);
  } catch (const ApiError&) {
    throw;
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("read backup: ") + e.what());
  }
  return out;
}

StagedRestore stage_restore(storage::Pool& pool, const core::FileRange& content, std::string_view password) {
  const fs::path dir = folder_of(database_path(pool));
  StagedRestore out;
  out.pending = dir / "pending_restore.db";
  // Held from before the work file is created until it has been renamed, so a second upload waits
  // for the whole of the first.
  std::lock_guard guard(restore_lock());
  try {
    core::WorkFile work(dir, ".pending_restore_", ".tmp");
    out.bytes = open_backup_into(content, work.path(), password);
    bool sound = false;
    try {
      // The connection lives in this inner block and is closed before the work file is renamed.
      SQLite::Database check(work.path().string(), SQLite::OPEN_READWRITE);
      sound = check.execAndGet("PRAGMA quick_check").getString() == "ok" && check.tableExists("companies");
    } catch (const SQLite::Exception&) {
      // A file SQLite cannot read at all is refused with the same message as one that fails the
      // check, not reported as a storage failure.
      sound = false;
    }
    if (!sound) throw ApiError::validation(std::string(kNotSqlite));
    // The first step that touches an earlier pending restore; whatever throws above leaves that
    // file in place.
    work.commit_as(out.pending);
  } catch (const ApiError&) {
    throw;
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("kon pending_restore niet schrijven: ") + e.what());
  }
  return out;
}

}  // namespace morvinta::settings
