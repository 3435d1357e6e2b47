#include "server/startup.hpp"

// The allocator's settings: malloc_conf.cpp, linked into every build of the
// server.
int main() { return morvinta::server::run_process(); }
