/*
 * Words the start notice with the functions start-up itself uses, loading config.env first because
 * the log folder, address and database are all read from the environment.
 */
#include "server/run_notice.hpp"

#include "server/config_env.hpp"
#include "server/http_app.hpp"
#include "server/logging.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::server {

std::string run_notice() {
  load_config_env();
  const std::string log = (choose_log_dir() / "morvinta.log").string();
  const auto address = resolve_listen_address();
  if (!address) {
    return "Morvinta cannot start: MORVINTA_BIND is no IP address (e.g. 127.0.0.1 or 0.0.0.0); see " + log + ".\n";
  }
  std::string where;
  if (address->port == 0) {
    where = "http://" + (address->ipv6 ? "[" + address->ip + "]" : address->ip) + " (a free port, named in its log)";
  } else {
    where = "http://" + address->display();
  }
  return "Morvinta listens on " + where + " with the database " +
         storage::database_file_path(configured_database_url()) + ".\nIt writes to " + log +
         ", not here; Ctrl+C stops it.\n";
}

}  // namespace morvinta::server
