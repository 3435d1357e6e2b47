#pragma once
// What an earlier process of this server left behind when it was killed in
// the middle of its work: work files and folders in the temporary folder
// (spooled uploads and replies, database snapshots and dumps, archives,
// audit files, OCR runs), and the snapshot (with its journal) of a backup
// being made in the backups folder.
#include <filesystem>
#include <string>

#include <sys/types.h>

namespace morvinta::storage {
class Pool;
}

namespace morvinta::server {

// Removes this user's work files whose run has ended: from `temp_dir` those
// named by core::TempFile (and core::work_file_stem), from `backups_dir` the
// backup work files ('.morvinta_snapshot_', '.morvinta_sealing_',
// '.morvinta_opening_' ... '.tmp', with SQLite's journal, WAL and
// shared-memory files beside them). A run has ended when its process is gone,
// or when its process id is this process's but the run is an earlier one (a
// restart execs anew under the same id). Files of this run and of other
// servers still running stay. Also removes what earlier versions named
// without a tag: in `temp_dir` when not touched for an hour, in
// `backups_dir` always. Returns how many it removed; never throws.
std::size_t remove_leftovers(const std::filesystem::path& temp_dir, const std::filesystem::path& backups_dir);

// The same for this server: the system's temporary folder and the backups
// folder of `pool`'s database (or the configured one). Logs what it removed.
// Runs at start-up before anything that makes work files.
void remove_leftovers(storage::Pool& pool);

}  // namespace morvinta::server
