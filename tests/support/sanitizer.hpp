#pragma once
// Tests built under AddressSanitizer (`make sanitize`) skip the bounds on
// memory that the sanitizer's own bookkeeping (shadow memory, quarantined
// frees) breaks, saying so, and wait longer for the instrumented server.
#include <chrono>

#include <gtest/gtest.h>

#if defined(MORVINTA_SANITIZED)
#define MORVINTA_SKIP_MEMORY_BOUND_UNDER_SANITIZER() \
  GTEST_SKIP() << "memory bound not checked under the sanitizers: their own overhead exceeds it"
#else
#define MORVINTA_SKIP_MEMORY_BOUND_UNDER_SANITIZER() static_cast<void>(0)
#endif

namespace morvinta::harness {

// How many times as long the instrumented build may take: the bounds on a
// test's waits are stretched by it.
#if defined(MORVINTA_SANITIZED)
inline constexpr int kSanitizerSlowdown = 4;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

// How long a test client waits for the server to take its request and for
// each read of the answer: as long as the test itself may run (ctest ends
// a test after 900 s), so that a loaded machine makes a test slow, never
// failed; a server that never answers still fails the test by its own
// time-out.
inline constexpr std::chrono::seconds kClientWait{900};

}  // namespace morvinta::harness
