#pragma once
// Tests built under AddressSanitizer (`make sanitize`) skip the bounds on
// memory that the sanitizer's own bookkeeping (shadow memory, quarantined
// frees) breaks, saying so, and wait longer for the instrumented server.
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

}  // namespace morvinta::harness
