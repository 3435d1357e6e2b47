#pragma once
// The process's restart in place: the same executable run anew, without
// arguments, keeping the process id, environment and working directory.

namespace morvinta::server {

// REQUIRES: the listener, the loops and the pool already closed. Replaces
// the process; returns only when that failed, after logging the failure,
// with the exit status 1.
int exec_self();

}  // namespace morvinta::server
