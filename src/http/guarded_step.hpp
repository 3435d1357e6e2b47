#pragma once
// One step of a thread of the server's own (shedding, telling whose a
// request is): an error of the step is logged and the thread goes on to its
// next, so that no error of one request or one step ends the server.
#include <exception>
#include <string_view>

#include "core/log.hpp"

namespace morvinta::http {

template <class Step>
void run_guarded(std::string_view what, Step&& step) noexcept {
  try {
    step();
  } catch (const std::exception& e) {
    try {
      core::log::errorf("morvinta::http", "{} failed: {}", what, e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      core::log::errorf("morvinta::http", "{} failed: an unknown error", what);
    } catch (...) {
    }
  }
}

}  // namespace morvinta::http
