#include "storage-sqlite/storage_error.hpp"

#include <fmt/format.h>

namespace morvinta::storage {

core::ApiError database_error(const SQLite::Exception& e) {
  // SQLiteCpp reports its own misuse (an unknown column name, a read past
  // the last row) with the code -1; those are not SQLite's answers.
  if (e.getErrorCode() < 0) return core::ApiError::storage(e.what());
  return core::ApiError::storage(
      fmt::format("error returned from database: (code: {}) {}", e.getExtendedErrorCode(), e.what()));
}

core::ApiError database_error(const PoolError& e) { return core::ApiError::storage(e.what()); }

}  // namespace morvinta::storage
