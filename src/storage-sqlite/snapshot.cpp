#include "storage-sqlite/snapshot.hpp"

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

namespace morvinta::storage {

void snapshot_database(Lease& source, const std::filesystem::path& target) {
  SQLite::Database copy(target.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  sqlite3_backup* backup = sqlite3_backup_init(copy.getHandle(), "main", source.db().getHandle(), "main");
  if (backup == nullptr) throw SQLite::Exception(copy.getHandle(), sqlite3_errcode(copy.getHandle()));
  // One step copies every page inside one read transaction of the source.
  sqlite3_backup_step(backup, -1);
  const int rc = sqlite3_backup_finish(backup);
  if (rc != SQLITE_OK) throw SQLite::Exception(copy.getHandle(), rc);
  // The copy stands alone: no -wal file beside it.
  copy.exec("PRAGMA journal_mode = DELETE");
}

}  // namespace morvinta::storage
