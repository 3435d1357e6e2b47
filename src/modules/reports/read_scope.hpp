#pragma once
// A report reads the books at one moment: one lease, one read transaction,
// for every query of the report.
#include <SQLiteCpp/Transaction.h>

#include "http/app_state.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::reports {

// Runs `body(lease)` inside one read transaction; database failures leave
// as ApiError::Storage.
template <class Body>
auto in_one_read(storage::Pool& pool, Body&& body) {
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    SQLite::Transaction snapshot(lease.db());
    auto out = body(lease);
    snapshot.commit();
    return out;
  });
}

}  // namespace morvinta::reports
