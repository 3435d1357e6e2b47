#pragma once
// How the repositories report a failure of the database layer: as the one
// API error type, variant Storage, holding the failure's full text.
#include <exception>
#include <utility>

#include <SQLiteCpp/Exception.h>

#include "core/api_error.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// SQLite's own failures read "error returned from database: (code: N) "
// followed by SQLite's message, N being the extended result code (1555 for
// a duplicate primary key, 2067 for another unique constraint, 1811 for a
// trigger's abort). Failures of the access layer itself keep their text.
core::ApiError database_error(const SQLite::Exception& e);
core::ApiError database_error(const PoolError& e);

// Runs `body`, turning a database or pool failure into ApiError::Storage;
// every other exception passes unchanged.
template <class Body>
decltype(auto) with_storage_errors(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const SQLite::Exception& e) {
    throw database_error(e);
  } catch (const PoolError& e) {
    throw database_error(e);
  }
}

}  // namespace morvinta::storage
