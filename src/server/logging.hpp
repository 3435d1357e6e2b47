#pragma once
#include <filesystem>

namespace morvinta::server {

// Chooses the log directory, opens "morvinta.log" for appending (else the
// standard output) and installs the filter from MORVINTA_LOG.
void init_logging();

// The directory init_logging would choose (exposed for tests).
std::filesystem::path choose_log_dir();

}  // namespace morvinta::server
