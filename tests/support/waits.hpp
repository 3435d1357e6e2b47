#pragma once
// Waiting on a condition instead of sleeping for a guessed time: a loaded
// machine makes such a test slower, never failed.
#include <chrono>
#include <thread>

#include "support/sanitizer.hpp"

namespace morvinta::harness {

// Polls `done` until it holds or `limit` has passed (by default a bound far
// above a loaded machine's); whether it held.
template <class Condition>
bool eventually(Condition done,
                std::chrono::milliseconds limit = std::chrono::seconds(120) * kSanitizerSlowdown) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// As `eventually`, polling only every `step`: for waits beside a load that
// quick polling would add to.
template <class Condition>
bool eventually_every(std::chrono::milliseconds step, Condition done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace morvinta::harness
