/*
 * Turns a database URL into a path and open flags: the scheme is stripped, the path is split from
 * the query and decoded, then the parameters adjust the options one by one. Memory and immutable
 * take effect on path and flags after the loop, once the whole query is read. An unknown parameter
 * throws PoolError.
 */
#include "storage-sqlite/database_url.hpp"

#include <SQLiteCpp/Database.h>

#include "core/text.hpp"

namespace morvinta::storage {

std::string database_file_path(std::string_view url) {
  // Neither decodes nor cuts off the query: "sqlite:a.db?mode=ro" gives "a.db?mode=ro".
  constexpr std::string_view prefix = "sqlite:";
  if (url.substr(0, prefix.size()) == prefix) return std::string(url.substr(prefix.size()));
  return std::string(url);
}

ConnectOptions parse_database_url(std::string_view url) {
  std::string_view rest = url;
  // The longer prefix is tried first; "sqlite:" would match too and leave "//" in the path.
  if (rest.substr(0, 9) == "sqlite://") {
    rest.remove_prefix(9);
  } else if (rest.substr(0, 7) == "sqlite:") {
    rest.remove_prefix(7);
  } else {
    throw PoolError("invalid database URL: expected the scheme \"sqlite:\"");
  }
  ConnectOptions o;
  o.flags = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
  std::string_view query;
  // Split before decoding, so that a %3F in the path stays part of the file name.
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  o.path = core::percent_decode(rest);
  bool memory = o.path == ":memory:";
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string key(pair.substr(0, eq));
    // A key without "=" gets the empty value, which mode, cache and immutable refuse.
    std::string value = eq == std::string_view::npos ? "" : core::percent_decode(pair.substr(eq + 1));
    if (key == "mode") {
      if (value == "ro") o.flags = SQLite::OPEN_READONLY;
      else if (value == "rw") o.flags = SQLite::OPEN_READWRITE;
      else if (value == "rwc") o.flags = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
      else if (value == "memory") memory = true;
      else throw PoolError("invalid database URL: unknown value of mode: " + value);
    } else if (key == "cache") {
      if (value == "shared") o.flags |= SQLite::OPEN_SHAREDCACHE;
      else if (value == "private") o.flags |= SQLite::OPEN_PRIVATECACHE;
      else throw PoolError("invalid database URL: unknown value of cache: " + value);
    } else if (key == "immutable") {
      if (value == "true" || value == "1") o.immutable = true;
      else if (value == "false" || value == "0") o.immutable = false;
      else throw PoolError("invalid database URL: unknown value of immutable: " + value);
    } else if (key == "vfs") {
      o.vfs = value;
    } else {
      throw PoolError("invalid database URL: unknown query parameter `" + key + "`");
    }
  }
  if (memory) {
    o.flags |= SQLite::OPEN_MEMORY;
    if (o.path.empty()) o.path = ":memory:";
  }
  // SQLite takes immutable as a URI parameter, and OPEN_URI makes it read the path as a URI.
  if (o.immutable) {
    o.path = "file:" + o.path + "?immutable=1";
    o.flags |= SQLite::OPEN_URI;
  }
  return o;
}
}  // namespace morvinta::storage
