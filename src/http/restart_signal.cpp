/*
 * A mutex-guarded flag that is set once, never cleared here, and wakes its waiters.
 */
#include "http/restart_signal.hpp"

namespace morvinta::http {

bool RestartSignal::request() {
  {
    std::lock_guard lock(mutex_);
    if (requested_) return false;
    requested_ = true;
  }
  // Called after the lock is released, so woken waiters need not block on it.
  cv_.notify_all();
  return true;
}

bool RestartSignal::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

bool RestartSignal::wait(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return cv_.wait(lock, stop, [this] { return requested_; });
}

}  // namespace morvinta::http
