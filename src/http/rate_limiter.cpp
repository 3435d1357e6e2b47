#include "http/rate_limiter.hpp"

#include <algorithm>

#include "http/http.hpp"
#include "http/request_identity.hpp"
#include "core/text.hpp"

namespace morvinta::http {

bool RateLimiter::is_limited(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return at_limit(key, now);
}

bool RateLimiter::at_limit(const std::string& key, Clock::time_point now) { return counted(key, now) >= max_attempts_; }

int RateLimiter::counted(const std::string& key, Clock::time_point now) {
  const auto it = attempts_.find(key);
  if (it == attempts_.end()) return 0;
  const auto cutoff = now - std::chrono::minutes(window_minutes_);
  auto& times = it->second;
  while (!times.empty() && times.front() <= cutoff) times.pop_front();
  if (times.empty()) {
    attempts_.erase(it);
    return 0;
  }
  return static_cast<int>(times.size());
}

std::optional<std::string> RateLimiter::limited_key(const std::vector<std::string>& keys, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  for (const auto& key : keys) {
    if (at_limit(key, now)) return key;
  }
  return std::nullopt;
}

class RateLimiter::TryRoom final : public core::CheckRoom {
 public:
  TryRoom(RateLimiter& limiter, std::vector<std::string> keys, std::vector<int> floors, Clock::time_point began)
      : limiter_(limiter), keys_(std::move(keys)), floors_(std::move(floors)), began_(began) {}

  Answer ask() override {
    std::lock_guard lock(limiter_.mutex_);
    const auto now = Clock::now();
    Answer answer = Answer::Start;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      const auto& key = keys_[i];
      const int counted = limiter_.counted(key, now);
      if (counted >= limiter_.max_attempts_) return Answer::Refuse;
      const int failures = std::max(counted, i < floors_.size() ? floors_[i] : 0);
      const auto flying = limiter_.in_flight_.find(key);
      if (flying != limiter_.in_flight_.end() && failures + flying->second >= limiter_.max_attempts_) {
        answer = Answer::Wait;
      }
    }
    return answer;
  }

  void take() override {
    std::lock_guard lock(limiter_.mutex_);
    for (const auto& key : keys_) ++limiter_.in_flight_[key];
  }

  void give_back(std::optional<bool> matched) override {
    std::lock_guard lock(limiter_.mutex_);
    const auto now = Clock::now();
    for (const auto& key : keys_) {
      if (const auto it = limiter_.in_flight_.find(key); it != limiter_.in_flight_.end() && --it->second <= 0) {
        limiter_.in_flight_.erase(it);
      }
      if (matched == false) limiter_.attempts_[key].push_back(now);
      if (matched == true) forget_before(key);
    }
  }

 private:
  // REQUIRES: the limiter's mutex held.
  void forget_before(const std::string& key) {
    const auto it = limiter_.attempts_.find(key);
    if (it == limiter_.attempts_.end()) return;
    auto& times = it->second;
    times.erase(std::remove_if(times.begin(), times.end(), [&](Clock::time_point t) { return t <= began_; }),
                times.end());
    if (times.empty()) limiter_.attempts_.erase(it);
  }

  RateLimiter& limiter_;
  const std::vector<std::string> keys_;
  const std::vector<int> floors_;
  const Clock::time_point began_;
};

std::shared_ptr<core::CheckRoom> RateLimiter::try_room(std::vector<std::string> keys, std::vector<int> floors,
                                                       std::optional<Clock::time_point> began) {
  return std::make_shared<TryRoom>(*this, std::move(keys), std::move(floors), began.value_or(Clock::now()));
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

void RateLimiter::hit_or_refuse(const std::string& caller_key, std::string_view scope, std::string text,
                                Clock::time_point now) {
  std::vector<std::string> key{caller_key + ":" + std::string(scope)};
  if (reserve(key, now)) throw refusal(key, std::move(text), now);
}

std::int64_t RateLimiter::seconds_until_room(const std::vector<std::string>& keys, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Clock::duration longest{0};
  for (const auto& key : keys) {
    const int count = counted(key, now);
    if (count < max_attempts_) continue;
    // Room comes when all but max_attempts - 1 of the attempts have left.
    const auto& times = attempts_.at(key);
    const auto frees = times[static_cast<std::size_t>(count - max_attempts_)] + std::chrono::minutes(window_minutes_);
    longest = std::max(longest, frees - now);
  }
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(longest).count();
  return std::max<std::int64_t>(1, seconds);
}

core::ApiError RateLimiter::refusal(const std::vector<std::string>& keys, std::string text, Clock::time_point now) {
  auto error = core::ApiError::rate_limited(std::move(text));
  error.with_retry_after(seconds_until_room(keys, now));
  return error;
}

std::string rate_limit_client_key(const Headers& headers) {
  if (auto session = counted_header(headers, "x-session-id")) return "sess:" + *session;
  if (auto token = bearer_token(headers)) return "api:" + core::utf8_prefix(*token, 16);
  return "anon";
}

}  // namespace morvinta::http
