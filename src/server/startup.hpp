#pragma once

#include <functional>
#include <string>

namespace morvinta::storage {
class Pool;
struct PoolSettings;
}

namespace morvinta::server {

// Start-up steps on the database: migrations, integrity report, fixed
// companies, seeds and the first administrator. Ends the process (101) when
// a step that must not fail does.
void prepare_database(storage::Pool& pool, const std::string& database_url);

// What a server built for the tests wires into the start-up (tests/support):
// the pool's settings before it opens, and the pool once it is open, before
// anyone uses it. The server itself wires nothing.
struct StartHooks {
  std::function<void(storage::PoolSettings&)> pool_settings;
  std::function<void(storage::Pool&)> pool_opened;
};

// The process: start-up from config.env and the environment to a listening
// server, then serving. Returns the exit status (101 after a fatal step).
int run_process(const StartHooks& hooks = {});

}  // namespace morvinta::server
