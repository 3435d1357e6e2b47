#pragma once
// SIGTERM and SIGINT ask the server to stop in order: stop accepting, let
// the requests in flight finish, write what is queued, then end. The
// handlers only note the signal (through a pipe, the one async-signal-safe
// way to wake a thread); a watcher thread acts on it.
#include <stop_token>

namespace morvinta::server {

class StopSignals {
 public:
  // Installs the handlers. One instance at a time per process.
  StopSignals();
  // Puts the default actions back.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Blocks until a stop signal arrives (its number) or `stop` is requested
  // (0). After a signal, the default actions are back, so that a second
  // SIGTERM or SIGINT ends the process at once.
  int wait(std::stop_token stop);
};

// The descriptor limit raised to its hard limit; returns the soft limit now
// in force (the old one when it could not be raised).
unsigned long raise_descriptor_limit();

}  // namespace morvinta::server
