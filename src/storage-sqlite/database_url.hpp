#pragma once
// The "sqlite:" URL that names the database, and the pool's own failures.
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvinta::storage {

// A failure of the pool itself (time-out, bad URL); database errors are
// SQLite::Exception.
struct PoolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parsed "sqlite:" database URL.
struct ConnectOptions {
  std::string path;         // file path, or ":memory:"
  int flags = 0;            // SQLite open flags
  std::string vfs;
  bool immutable = false;
};
ConnectOptions parse_database_url(std::string_view url);  // throws PoolError

// The URL without a leading "sqlite:" (a URL without it is taken whole).
std::string database_file_path(std::string_view url);

}  // namespace morvinta::storage
