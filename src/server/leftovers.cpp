#include "server/leftovers.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <string_view>

#include "core/log.hpp"
#include "core/temp_file.hpp"
#include "modules/settings/backups.hpp"

namespace morvinta::server {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "morvinta";
constexpr std::string_view kUploadPrefix = core::kProcessTempPrefix;

bool owned_by_me(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

bool process_gone(pid_t pid) { return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH); }

// "morvinta-upload-<pid>-XXXXXX": is its process gone (or this one)?
// "morvinta-uploadXXXXXX" of older versions: untouched for an hour?
bool stale_upload(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  std::string_view rest = std::string_view(name).substr(kUploadPrefix.size());
  if (rest.starts_with('-')) {
    rest.remove_prefix(1);
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (ec == std::errc() && end != rest.data() && end < rest.data() + rest.size() && *end == '-') {
      return pid == ::getpid() || process_gone(pid);
    }
  }
  std::error_code ec;
  const auto written = entry.last_write_time(ec);
  return !ec && fs::file_time_type::clock::now() - written > std::chrono::hours(1);
}

bool backup_work_file(std::string_view name) {
  const bool ours = name.starts_with(".morvinta_snapshot_") || name.starts_with(".morvinta_sealing_") ||
                    name.starts_with(".morvinta_opening_");
  if (!ours) return false;
  for (const std::string_view end : {".tmp", ".tmp-journal", ".tmp-wal", ".tmp-shm"}) {
    if (name.ends_with(end)) return true;
  }
  return false;
}

template <class Pick>
std::size_t remove_in(const fs::path& dir, Pick&& pick) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!owned_by_me(it->path()) || !pick(*it)) continue;
    std::error_code gone;
    if (fs::remove(it->path(), gone)) {
      ++removed;
      core::log::infof(kTarget, "Removed a leftover of an earlier run: {}", it->path().string());
    }
  }
  return removed;
}

}  // namespace

std::size_t remove_leftovers(const fs::path& temp_dir, const fs::path& backups_dir) {
  std::size_t removed = remove_in(temp_dir, [](const fs::directory_entry& entry) {
    return entry.path().filename().string().starts_with(kUploadPrefix) && stale_upload(entry);
  });
  removed += remove_in(backups_dir,
                       [](const fs::directory_entry& entry) { return backup_work_file(entry.path().filename().string()); });
  return removed;
}

void remove_leftovers(storage::Pool& pool) {
  try {
    std::error_code ec;
    const fs::path temp_dir = fs::temp_directory_path(ec);
    remove_leftovers(ec ? fs::path() : temp_dir, settings::backup_directory(pool));
  } catch (const std::exception& e) {
    core::log::warnf(kTarget, "Leftovers of an earlier run not removed: {}", e.what());
  }
}

}  // namespace morvinta::server
