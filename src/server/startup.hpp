#pragma once

#include <string>

namespace morvinta::storage {
class Pool;
}

namespace morvinta::server {

// Start-up steps on the database: migrations, integrity report, fixed
// companies, seeds and the first administrator. Ends the process (101) when
// a step that must not fail does.
void prepare_database(storage::Pool& pool, const std::string& database_url);

// The process: start-up from config.env and the environment to a listening
// server, then serving. Returns the exit status (101 after a fatal step).
int run_process();

}  // namespace morvinta::server
