/*
 * Keeps the attempt times of each key behind one mutex. is_limited counts but adds nothing; record
 * adds an attempt and reset forgets the key.
 */
#include "api/rate_limiter.hpp"

namespace morvinta::api {

bool RateLimiter::is_limited(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto it = attempts_.find(key);
  if (it == attempts_.end()) return false;
  const auto cutoff = now - std::chrono::minutes(window_minutes_);
  auto& times = it->second;
  while (!times.empty() && times.front() < cutoff) times.pop_front();
  if (times.empty()) {
    attempts_.erase(it);
    return false;
  }
  // With a limit of 5, four attempts in the window pass and the fifth makes this true.
  return static_cast<int>(times.size()) >= max_attempts_;
}

void RateLimiter::record(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  attempts_[key].push_back(now);
}

void RateLimiter::reset(const std::string& key) {
  std::lock_guard lock(mutex_);
  attempts_.erase(key);
}

}  // namespace morvinta::api
