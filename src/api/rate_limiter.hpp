#pragma once
// Sliding-window attempt counter per key (sign-in, resets, costly actions).
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace morvinta::api {

class RateLimiter {
 public:
  using Clock = std::chrono::system_clock;

  RateLimiter(int max_attempts, int window_minutes) : max_attempts_(max_attempts), window_minutes_(window_minutes) {}

  // Drops attempts older than the window; true when the key has reached the limit.
  bool is_limited(const std::string& key, Clock::time_point now = Clock::now());
  void record(const std::string& key, Clock::time_point now = Clock::now());
  void reset(const std::string& key);

  int max_attempts() const { return max_attempts_; }
  int window_minutes() const { return window_minutes_; }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> attempts_;
  int max_attempts_;
  int window_minutes_;
};

}  // namespace morvinta::api
