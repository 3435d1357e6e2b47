#pragma once
// What an earlier process of this server left behind when it was killed in
// the middle of its work: spooled uploads in the temporary folder, and the
// snapshot (with its journal) of a backup being made in the backups folder.
#include <filesystem>
#include <string>

#include <sys/types.h>

namespace morvinta::storage {
class Pool;
}

namespace morvinta::server {

// Removes, from `temp_dir`, this user's spooled uploads (named by
// core::process_temp_stem, which holds the process id) whose process is no
// longer running (or is this one, after an exec or a reused id) and untagged
// ones of older versions not touched for an hour; from `backups_dir`, every
// backup work file ('.morvinta_snapshot_', '.morvinta_sealing_',
// '.morvinta_opening_' ... '.tmp', with SQLite's journal, WAL and shared-memory
// files beside it). Returns how many files it removed; never throws.
// REQUIRES: no backup is being made in `backups_dir` (start-up, before serving).
std::size_t remove_leftovers(const std::filesystem::path& temp_dir, const std::filesystem::path& backups_dir);

// The same for this server: the system's temporary folder and the backups
// folder of `pool`'s database (or the configured one). Logs what it removed.
void remove_leftovers(storage::Pool& pool);

}  // namespace morvinta::server
