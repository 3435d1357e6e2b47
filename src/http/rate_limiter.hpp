#pragma once
// Sliding-window attempt counter per key (sign-in, resets, costly actions).
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/api_error.hpp"
#include "core/password.hpp"

namespace morvinta::http {

class RateLimiter {
 public:
  using Clock = std::chrono::system_clock;

  RateLimiter(int max_attempts, int window_minutes) : max_attempts_(max_attempts), window_minutes_(window_minutes) {}

  // Drops attempts older than the window; true when the key has reached the limit.
  bool is_limited(const std::string& key, Clock::time_point now = Clock::now());
  void record(const std::string& key, Clock::time_point now = Clock::now());
  void reset(const std::string& key);
  // Counts an attempt under every key in one step, unless one of them has
  // already reached the limit: then nothing is counted and that key is
  // returned. Overlapping callers can thus never pass more attempts than the
  // limit, as a separate check and record would let them.
  std::optional<std::string> reserve(const std::vector<std::string>& keys, Clock::time_point now = Clock::now());
  // Tries whose outcome is not known yet (a password being checked) are
  // counted apart from the failures: a key has room for one more while its
  // failures and its tries in flight together stay below the limit, and a
  // try counts as a failure only once it has failed. So tries that arrive
  // together wait for those ahead (see core::PasswordGate) rather than being
  // refused or counted before they ran, and never more run than the limit
  // allows. The room answers from what each key's attempts were when last
  // changed, without the limiter's lock (the gate asks it under its own).
  //
  // The first of `keys` whose failures alone reach the limit; none when none does.
  std::optional<std::string> limited_key(const std::vector<std::string>& keys, Clock::time_point now = Clock::now());
  // A room for one try under every one of `keys`: it fails (recorded under
  // each), succeeds or never runs (nothing counted). `floors` (by position,
  // where given) are failures known elsewhere, an account's own count say,
  // which outlives the limiter: a key leaves room for tries in flight only
  // beside the larger of its count and its floor. A success forgets the
  // failures counted before `began` (when the try's request came), never
  // those of tries that were in flight beside it: a right password in a
  // burst of guesses does not make room for more guesses.
  std::shared_ptr<core::CheckRoom> try_room(std::vector<std::string> keys, std::vector<int> floors = {},
                                            std::optional<Clock::time_point> began = std::nullopt);

  // Checks caller_key + ":" + scope and records the attempt unless refused;
  // true when the caller is limited.
  bool hit(const std::string& caller_key, std::string_view scope, Clock::time_point now = Clock::now());
  // The same, refusing a limited caller (refusal below) with `text`.
  void hit_or_refuse(const std::string& caller_key, std::string_view scope, std::string text,
                     Clock::time_point now = Clock::now());

  // Seconds until every one of `keys` that has reached the limit has room
  // again (its oldest attempt that counts towards the limit leaves the
  // window); at least 1.
  std::int64_t seconds_until_room(const std::vector<std::string>& keys, Clock::time_point now = Clock::now());
  // The one refusal of a limited caller: RateLimited `text`, saying when
  // `keys` have room again (the answer's Retry-After).
  core::ApiError refusal(const std::vector<std::string>& keys, std::string text, Clock::time_point now = Clock::now());

  int max_attempts() const { return max_attempts_; }
  int window_minutes() const { return window_minutes_; }

 private:
  class TryRoom;
  struct Published;
  // REQUIRES: mutex_ held.
  bool at_limit(const std::string& key, Clock::time_point now);
  // The attempts counted inside the window. REQUIRES: mutex_ held.
  int counted(const std::string& key, Clock::time_point now);
  // Tells the rooms of `key` its attempts as they are now. REQUIRES: mutex_ held.
  void publish(const std::string& key);

  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> attempts_;
  // What the rooms of each key read, kept while a room holds it.
  std::unordered_map<std::string, std::shared_ptr<Published>> published_;
  std::size_t published_kept_ = 0;
  int max_attempts_;
  int window_minutes_;
};

class Headers;
// The caller key of the costly-action limits: "sess:" + session id, else
// "api:" + the first 16 characters of a bearer token, else "anon".
std::string rate_limit_client_key(const Headers& headers);

}  // namespace morvinta::http
