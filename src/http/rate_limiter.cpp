#include "http/rate_limiter.hpp"

#include "http/http.hpp"
#include "http/request_identity.hpp"
#include "core/text.hpp"

namespace morvinta::http {

bool RateLimiter::is_limited(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return at_limit(key, now);
}

bool RateLimiter::at_limit(const std::string& key, Clock::time_point now) {
  const auto it = attempts_.find(key);
  if (it == attempts_.end()) return false;
  const auto cutoff = now - std::chrono::minutes(window_minutes_);
  auto& times = it->second;
  while (!times.empty() && times.front() <= cutoff) times.pop_front();
  if (times.empty()) {
    attempts_.erase(it);
    return false;
  }
  return static_cast<int>(times.size()) >= max_attempts_;
}

void RateLimiter::record(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  attempts_[key].push_back(now);
}

std::optional<std::string> RateLimiter::reserve(const std::vector<std::string>& keys, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  for (const auto& key : keys) {
    if (at_limit(key, now)) return key;
  }
  for (const auto& key : keys) attempts_[key].push_back(now);
  return std::nullopt;
}

void RateLimiter::reset(const std::string& key) {
  std::lock_guard lock(mutex_);
  attempts_.erase(key);
}

bool RateLimiter::hit(const std::string& caller_key, std::string_view scope, Clock::time_point now) {
  return reserve({caller_key + ":" + std::string(scope)}, now).has_value();
}

std::string rate_limit_client_key(const Headers& headers) {
  if (auto session = counted_header(headers, "x-session-id")) return "sess:" + *session;
  if (auto token = bearer_token(headers)) return "api:" + core::utf8_prefix(*token, 16);
  return "anon";
}

}  // namespace morvinta::http
