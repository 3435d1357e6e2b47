#pragma once

namespace morvinta::web {

// The process: start-up from config.env and the environment to a listening
// server, then serving. Returns the exit status (101 after a fatal step).
int run_process();

}  // namespace morvinta::web
