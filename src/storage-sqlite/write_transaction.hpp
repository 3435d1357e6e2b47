#pragma once
// A write transaction that stores the audit row of the request it serves
// together with the request's change.
#include <cstdint>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// Begins a transaction IMMEDIATE on `lease`; commit() first writes the audit
// row of the changing request served on this thread, if it has one still
// pending and the transaction changed a row (append_request_audit), then
// commits, so that the change and its
// row are stored together or not at all. Rolled back when the scope ends
// without a commit, as SQLite::Transaction is; the row is then pending
// again. Not to be shared between threads.
// REQUIRES: no transaction open on `lease`.
class WriteTransaction {
 public:
  // Throws SQLite::Exception when the write lock is not had in time, and
  // NotFound when the request's company has had its purge begun since the
  // request resolved it (refuse_write_after_purge).
  explicit WriteTransaction(Lease& lease);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  void commit();

 private:
  Lease& lease_;
  bool open_ = true;
  // The connection's count of changed rows when the transaction began: a
  // transaction that changed none (a delete that found nothing, say) stores
  // no audit row, so a request refused after it leaves every table as it was.
  std::int64_t changes_at_begin_ = 0;
};

}  // namespace morvinta::storage
