#pragma once
// A consistent copy of the live database, taken while it is in use.
#include <filesystem>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

struct SnapshotOptions {
  // Leave out the rows of sessions and password_reset_tokens (live sign-in
  // tokens), and compact the file so that no freed page keeps them.
  bool without_credentials = false;
};

// Copies the database into `target` (replaced) with SQLite's online backup
// API on a pooled connection: the copy holds every transaction committed
// when it finishes, also those still only in the write-ahead log, and is a
// complete database file on its own (rollback journal mode). Throws
// ApiError::Storage.
void snapshot_database(Pool& pool, const std::filesystem::path& target, SnapshotOptions options = {});

}  // namespace morvinta::storage
