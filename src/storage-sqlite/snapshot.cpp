/*
 * Copies the database through a pooled connection into the target file, then reopens the target on
 * its own to set its journal mode and, on request, empty the credential tables.
 */
#include "storage-sqlite/snapshot.hpp"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>

#include "storage-sqlite/storage_error.hpp"

namespace morvinta::storage {

void snapshot_database(Pool& pool, const std::filesystem::path& target, SnapshotOptions options) {
  with_storage_errors([&] {
    {
      SQLite::Database copy(target.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      auto lease = pool.acquire();
      SQLite::Backup backup(copy, "main", lease.db(), "main");
      backup.executeStep(-1);  // all pages in one step: one consistent read of the source
    }
    // The block above has ended the backup, then the lease, then the first handle, so this is the
    // function's one open connection to the copy.
    SQLite::Database copy(target.string(), SQLite::OPEN_READWRITE);
    copy.exec("PRAGMA journal_mode = DELETE");
    if (options.without_credentials) {
      for (const char* table : {"sessions", "password_reset_tokens"}) {
        if (copy.tableExists(table)) copy.exec(std::string("DELETE FROM ") + table);
      }
      copy.exec("VACUUM");
    }
  });
}

}  // namespace morvinta::storage
