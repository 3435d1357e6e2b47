#include "storage-sqlite/write_transaction.hpp"

#include <sqlite3.h>

#include "storage-sqlite/company_purges.hpp"
#include "storage-sqlite/request_audit.hpp"

namespace morvinta::storage {

WriteTransaction::WriteTransaction(Lease& lease) : lease_(lease) {
  lease_.db().exec("BEGIN IMMEDIATE");
  try {
    refuse_write_after_purge(lease_);
  } catch (...) {
    sqlite3_exec(lease_.db().getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  changes_at_begin_ = sqlite3_total_changes64(lease_.db().getHandle());
}

WriteTransaction::~WriteTransaction() {
  if (!open_) return;
  sqlite3* db = lease_.db().getHandle();
  if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  // A commit that failed after SQLite ended the transaction itself leaves no
  // rollback to report: the row is handed back here as well.
  request_audit_ended(&lease_.connection(), false);
}

void WriteTransaction::commit() {
  if (sqlite3_total_changes64(lease_.db().getHandle()) != changes_at_begin_) append_request_audit(lease_);
  lease_.db().exec("COMMIT");
  open_ = false;
  // The commit hook says so already where the database keeps a log; a
  // database in memory has none.
  request_audit_ended(&lease_.connection(), true);
}

}  // namespace morvinta::storage
