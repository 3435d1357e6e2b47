#pragma once
// Waiting on a condition instead of sleeping for a guessed time: a loaded
// machine makes such a test slower, never failed.
#include <chrono>
#include <thread>

namespace morvinta::harness {

// Polls `done` until it holds or `limit` has passed; whether it held.
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace morvinta::harness
