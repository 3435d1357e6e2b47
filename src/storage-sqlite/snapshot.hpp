#pragma once
// A consistent copy of the live database, taken with SQLite's online backup
// API from a pooled connection while other connections keep writing: every
// commit before the copy began is in it, none is torn.
#include <filesystem>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// Copies the database behind `source` into the (new or empty) file
// `target`, which ends as a self-contained database in rollback-journal mode.
// Throws SQLite::Exception.
void snapshot_database(Lease& source, const std::filesystem::path& target);

}  // namespace morvinta::storage
