#pragma once
// What `make run` shows before the server starts, since the server itself
// reports only to its log: where it will listen, its database file, its log
// and how to stop it.
#include <string>

namespace morvinta::server {

// Reads config.env and the environment exactly as start-up does (the file
// wins), so the lines name what the server is about to use.
std::string run_notice();

}  // namespace morvinta::server
