/*
 * Deletes stale work files by name and owner: remove_in walks one folder and removes the entries
 * of this user that a pick function calls stale. The temporary and the backups folder each have
 * their own pick, as an untagged name waits an hour in the first and goes at once in the second.
 * This must run before the process makes work files, because an upload named with its own bare
 * process id counts as an earlier run's.
 */
#include "server/leftovers.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>

#include "core/log.hpp"
#include "core/temp_file.hpp"
#include "modules/settings/backups.hpp"

namespace morvinta::server {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "morvinta";

// Names of earlier versions: spooled uploads with the process id but no run,
// and work files without either.
constexpr std::string_view kPidOnlyUploadPrefix = "morvinta-upload-";
constexpr std::string_view kUntaggedPrefixes[] = {
    "morvinta-upload",    "morvinta_snapshot_", "morvinta_dump_",         "morvinta_copy_",
    "morvinta_zip_",      "morvinta_part_",     "morvinta_download_",     "morvinta_backup_image_",
    "morvinta_jaarrekeningen_", "morvinta_report_", "morvinta-xaf",       "morvinta-clair",
    "morvinta-joined",    "morvinta-ocr-",
};
constexpr std::string_view kBackupWorkPrefixes[] = {".morvinta_snapshot_", ".morvinta_sealing_", ".morvinta_opening_"};

// A regular file or a folder (never a link) of this user.
bool owned_by_me(const fs::path& path) {
  // lstat looks at the link itself, so a link fails both type tests and stays, whatever it points
  // to.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && st.st_uid == ::geteuid();
}

// Signal 0 only asks whether the process exists. EPERM means it lives under another user, so just
// ESRCH counts as gone; ids of 0 and below would address process groups and never reach kill.
bool process_gone(pid_t pid) { return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH); }

bool untouched_for_an_hour(const fs::directory_entry& entry) {
  std::error_code ec;
  const auto written = entry.last_write_time(ec);
  // A time that cannot be read, or one in the future, counts as recent: the entry stays.
  return !ec && fs::file_time_type::clock::now() - written > std::chrono::hours(1);
}

bool stale_temp_entry(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  const std::string_view view = name;
  if (view.starts_with(core::kWorkFilePrefix)) {
    const auto owner = core::work_file_owner(view.substr(core::kWorkFilePrefix.size()));
    return owner && core::run_ended(*owner);
  }
  if (view.starts_with(kPidOnlyUploadPrefix)) {
    const std::string_view rest = view.substr(kPidOnlyUploadPrefix.size());
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // "morvinta-upload-4711-x" gives 4711. Without digits, or without a dash right after them, the
    // hour rule below decides.
    if (ec == std::errc() && end != rest.data() && end < rest.data() + rest.size() && *end == '-') {
      return pid == ::getpid() || process_gone(pid);
    }
  }
  for (const auto prefix : kUntaggedPrefixes) {
    if (view.starts_with(prefix)) return untouched_for_an_hour(entry);
  }
  return false;
}

bool stale_backup_work_file(std::string_view name) {
  bool ours = false;
  for (const std::string_view end : {".tmp", ".tmp-journal", ".tmp-wal", ".tmp-shm"}) ours = ours || name.ends_with(end);
  if (!ours) return false;
  for (const auto prefix : kBackupWorkPrefixes) {
    if (!name.starts_with(prefix)) continue;
    const auto owner = core::work_file_owner(name.substr(prefix.size()));
    return !owner || core::run_ended(*owner);
  }
  return false;
}

template <class Pick>
std::size_t remove_in(const fs::path& dir, Pick&& pick) {
  std::size_t removed = 0;
  std::error_code ec;
  // A folder that cannot be opened sets ec, so the loop never starts and the count is 0.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!owned_by_me(it->path()) || !pick(*it)) continue;
    std::error_code gone;
    // On an error remove_all returns the largest possible count, so the error code must be tested
    // too. A folder counts as one, however much it held.
    if (fs::remove_all(it->path(), gone) > 0 && !gone) {
      ++removed;
      core::log::infof(kTarget, "Removed a leftover of an earlier run: {}", it->path().string());
    }
  }
  return removed;
}

}  // namespace

std::size_t remove_leftovers(const fs::path& temp_dir, const fs::path& backups_dir) {
  std::size_t removed = remove_in(temp_dir, stale_temp_entry);
  removed += remove_in(backups_dir,
                       [](const fs::directory_entry& entry) { return stale_backup_work_file(entry.path().filename().string()); });
  return removed;
}

void remove_leftovers(storage::Pool& pool) {
  try {
    std::error_code ec;
    const fs::path temp_dir = fs::temp_directory_path(ec);
    // Without a temporary folder the empty path opens nothing, and the backups folder is still
    // cleaned.
    remove_leftovers(ec ? fs::path() : temp_dir, settings::backup_directory(pool));
  } catch (const std::exception& e) {
    core::log::warnf(kTarget, "Leftovers of an earlier run not removed: {}", e.what());
  }
}

}  // namespace morvinta::server
