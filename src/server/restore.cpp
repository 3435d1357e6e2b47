#include "server/restore.hpp"

#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/log.hpp"

namespace morvinta::server {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "morvinta";

std::string local_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &tm);
  return buf;
}

fs::path with_suffix(const fs::path& p, const char* suffix) { return fs::path(p.string() + suffix); }

// Moves a database file together with its write-ahead log and shared-memory
// files, so that its last transactions travel with it.
void move_database(const fs::path& from, const fs::path& to, std::error_code& ec) {
  fs::rename(from, to, ec);
  if (ec) return;
  for (const char* side : {"-wal", "-shm"}) {
    std::error_code side_ec;
    if (fs::exists(with_suffix(from, side), side_ec)) fs::rename(with_suffix(from, side), with_suffix(to, side), side_ec);
  }
}

}  // namespace

void activate_pending_restore(const std::string& database_file_path) {
  const fs::path db(database_file_path);
  const fs::path dir = db.parent_path().empty() ? fs::path(".") : db.parent_path();
  const fs::path pending = dir / "pending_restore.db";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(pending, ec))) return;

  // A name of its own: an earlier restore of the same second keeps its copy.
  // (A folder of that name is no copy, and no rename replaces it.)
  const std::string stamp = local_stamp();
  fs::path copy = dir / ("pre_restore_" + stamp + ".db");
  const auto taken = [&](const fs::path& p) {
    const auto status = fs::symlink_status(p, ec);
    return fs::exists(status) && !fs::is_directory(status);
  };
  for (int n = 2; taken(copy); ++n) {
    copy = dir / ("pre_restore_" + stamp + "_" + std::to_string(n) + ".db");
  }
  const bool live_exists = fs::exists(fs::symlink_status(db, ec));
  if (live_exists) {
    move_database(db, copy, ec);
    if (ec) {
      // Renaming the pending file over a live file we could not set aside
      // would lose that file: keep both and try again at the next start.
      core::log::errorf(kTarget, "Kon huidige database niet opzij zetten: {}", ec.message());
      return;
    }
    core::log::infof(kTarget, "Huidige database bewaard als {}", copy.string());
  } else {
    // A log without its database must never be replayed into the restored file.
    for (const char* side : {"-wal", "-shm"}) {
      std::error_code side_ec;
      if (fs::exists(with_suffix(db, side), side_ec)) fs::rename(with_suffix(db, side), with_suffix(copy, side), side_ec);
    }
  }
  move_database(pending, db, ec);
  if (ec) {
    core::log::errorf(kTarget, "Restore activation failed: {}", ec.message());
    return;
  }
  core::log::infof(kTarget, "Pending restore geactiveerd — nieuwe live database: {}", database_file_path);
}

}  // namespace morvinta::server
