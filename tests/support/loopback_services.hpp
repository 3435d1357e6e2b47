#pragma once
// Outside services that a setting points at refuse loopback peers; the
// tests stand theirs up on 127.0.0.1, so while this lives the in-process
// server may reach them (MORVINTA_ALLOW_MOCK_BASE_URL=1).
#include <cstdlib>

namespace morvinta::harness {

struct LoopbackServicesAllowed {
  LoopbackServicesAllowed() { ::setenv("MORVINTA_ALLOW_MOCK_BASE_URL", "1", 1); }
  ~LoopbackServicesAllowed() { ::unsetenv("MORVINTA_ALLOW_MOCK_BASE_URL"); }
  LoopbackServicesAllowed(const LoopbackServicesAllowed&) = delete;
  LoopbackServicesAllowed& operator=(const LoopbackServicesAllowed&) = delete;
};

}  // namespace morvinta::harness
