#pragma once
// Walking the audit log's hash chain (rules without HTTP types; a bench and
// the audit routes share them).
#include <cstdint>
#include <optional>

#include "storage-sqlite/pool.hpp"

namespace morvinta::access {

struct AuditChainReport {
  bool ok = true;
  std::int64_t chained_rows = 0;  // chained rows that passed, up to the stop
  std::int64_t legacy_rows = 0;   // rows without a hash (NULL or ''), up to the stop
  std::optional<std::int64_t> first_broken_id;
};

// Recomputes every chained row in id order over the whole table and stops at
// the first row whose prev_hash or row_hash does not match, at a row without
// a hash after the first chained row, at a chained row whose id does not
// follow the row before it (rows removed, even when a later row was chained
// over the gap), or at a chained row past the chain's head
// (audit_chain_head); a walk that ends before the head is broken at the
// head's id. Reads one row at a time in one read transaction, so memory
// stays flat however long the log is. Throws the database error.
AuditChainReport verify_audit_chain(storage::Pool& pool);

}  // namespace morvinta::access
