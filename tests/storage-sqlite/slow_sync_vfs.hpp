#pragma once
// A disk whose syncs of the database file are slow: the default SQLite file
// system beside a pause before each sync of a main database file (the log's
// own syncs, those of the commits, stay fast). Open a pool on it with
// "sqlite:<path>?vfs=<slow_sync_vfs(...)>".
#include <chrono>
#include <string>

namespace morvinta::storage_test {

// Registers (once per pause) and names the file system whose database-file
// syncs each take `pause` first.
std::string slow_sync_vfs(std::chrono::milliseconds pause);

}  // namespace morvinta::storage_test
