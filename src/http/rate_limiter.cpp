#include "http/rate_limiter.hpp"

#include <algorithm>
#include <limits>

#include "http/http.hpp"
#include "http/request_identity.hpp"
#include "core/text.hpp"

namespace morvinta::http {

// A key's attempts as its rooms read them without the limiter's lock: the
// prefix maxima of its attempt times at the last max_attempts of them,
// from which the number inside the window is told exactly as counted()
// tells it, under a sequence number (odd while it is written, by one
// writer at a time under the limiter's lock). The tries in flight are
// counted apart: only the gate changes them, under its own lock.
struct RateLimiter::Published {
  explicit Published(int most) : most(most), latest(std::make_unique<std::atomic<std::int64_t>[]>(most)) {}
  const int most;
  std::atomic<std::uint64_t> version{0};
  std::atomic<int> kept{0};
  std::unique_ptr<std::atomic<std::int64_t>[]> latest;
  std::atomic<int> flying{0};

  void write(const std::deque<Clock::time_point>* times) {
    const std::uint64_t v = version.load(std::memory_order_relaxed);
    version.store(v + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const int size = times == nullptr ? 0 : static_cast<int>(times->size());
    const int n = std::min(size, most);
    std::int64_t highest = std::numeric_limits<std::int64_t>::min();
    for (int i = 0; i < size; ++i) {
      highest = std::max<std::int64_t>(highest, (*times)[static_cast<std::size_t>(i)].time_since_epoch().count());
      if (i >= size - n) latest[i - (size - n)].store(highest, std::memory_order_relaxed);
    }
    kept.store(n, std::memory_order_relaxed);
    version.store(v + 2, std::memory_order_release);
  }

  // The attempts after `cutoff`, up to `most`: what counted() would say,
  // capped there.
  int counted(Clock::time_point cutoff) const {
    const std::int64_t after = cutoff.time_since_epoch().count();
    for (;;) {
      const std::uint64_t before = version.load(std::memory_order_acquire);
      if ((before & 1) != 0) continue;
      const int n = kept.load(std::memory_order_relaxed);
      int found = 0;
      for (int i = 0; i < n; ++i) {
        if (latest[i].load(std::memory_order_relaxed) > after) {
          found = n - i;
          break;
        }
      }
      std::atomic_thread_fence(std::memory_order_acquire);
      if (version.load(std::memory_order_relaxed) == before) return found;
    }
  }
};

void RateLimiter::publish(const std::string& key) {
  const auto it = published_.find(key);
  if (it == published_.end()) return;
  const auto times = attempts_.find(key);
  it->second->write(times == attempts_.end() ? nullptr : &times->second);
}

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
  const auto size = times.size();
  while (!times.empty() && times.front() <= cutoff) times.pop_front();
  const int left = static_cast<int>(times.size());
  if (times.empty()) attempts_.erase(it);
  if (static_cast<std::size_t>(left) != size) publish(key);
  return left;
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
  TryRoom(RateLimiter& limiter, std::vector<std::string> keys, std::vector<std::shared_ptr<Published>> published,
          std::vector<int> floors, Clock::time_point began)
      : limiter_(limiter),
        keys_(std::move(keys)),
        published_(std::move(published)),
        floors_(std::move(floors)),
        began_(began) {}

  // Without the limiter's lock: from what each key's attempts were when
  // last changed, and the tries in flight, which only the gate changes.
  Answer ask() override {
    const auto cutoff = Clock::now() - std::chrono::minutes(limiter_.window_minutes_);
    Answer answer = Answer::Start;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      const auto& key = *published_[i];
      const int counted = key.counted(cutoff);
      if (counted >= limiter_.max_attempts_) return Answer::Refuse;
      const int failures = std::max(counted, i < floors_.size() ? floors_[i] : 0);
      const int flying = key.flying.load(std::memory_order_relaxed);
      if (flying > 0 && failures + flying >= limiter_.max_attempts_) answer = Answer::Wait;
    }
    return answer;
  }

  void take() override {
    for (const auto& key : published_) key->flying.fetch_add(1, std::memory_order_relaxed);
  }

  // A failure is counted, a success forgets the failures before it; a try
  // that never ran counts nothing (and takes no lock).
  void count(std::optional<bool> matched) override {
    if (!matched) return;
    std::lock_guard lock(limiter_.mutex_);
    const auto now = Clock::now();
    for (const auto& key : keys_) {
      if (*matched) {
        forget_before(key);
      } else {
        limiter_.attempts_[key].push_back(now);
      }
      limiter_.publish(key);
    }
  }

  void give_back(std::optional<bool>) override {
    for (const auto& key : published_) key->flying.fetch_sub(1, std::memory_order_relaxed);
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
  const std::vector<std::shared_ptr<Published>> published_;
  const std::vector<int> floors_;
  const Clock::time_point began_;
};

std::shared_ptr<core::CheckRoom> RateLimiter::try_room(std::vector<std::string> keys, std::vector<int> floors,
                                                       std::optional<Clock::time_point> began) {
  std::vector<std::shared_ptr<Published>> published;
  {
    std::lock_guard lock(mutex_);
    // Keys no room holds any more are let go now and then, so that their
    // number stays within about twice those held.
    if (published_.size() > 2 * published_kept_ + 1024) {
      for (auto it = published_.begin(); it != published_.end();) {
        it = it->second.use_count() == 1 ? published_.erase(it) : std::next(it);
      }
      published_kept_ = published_.size();
    }
    for (const auto& key : keys) {
      auto& kept = published_[key];
      if (!kept) {
        kept = std::make_shared<Published>(std::max(1, max_attempts_));
        publish(key);
      }
      published.push_back(kept);
    }
  }
  return std::make_shared<TryRoom>(*this, std::move(keys), std::move(published), std::move(floors),
                                   began.value_or(Clock::now()));
}

void RateLimiter::record(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  attempts_[key].push_back(now);
  publish(key);
}

std::optional<std::string> RateLimiter::reserve(const std::vector<std::string>& keys, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  for (const auto& key : keys) {
    if (at_limit(key, now)) return key;
  }
  for (const auto& key : keys) {
    attempts_[key].push_back(now);
    publish(key);
  }
  return std::nullopt;
}

void RateLimiter::reset(const std::string& key) {
  std::lock_guard lock(mutex_);
  attempts_.erase(key);
  publish(key);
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
