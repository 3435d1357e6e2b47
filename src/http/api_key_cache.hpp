#pragma once
// API keys recently verified against their Argon2id hash, so that a client
// sending the same key again is not made to pay tens of milliseconds of CPU
// per request. Entries are found by the SHA-256 digest of the presented key;
// the key itself is never held. An entry only names the key row: whoever
// uses it must still confirm that the key and its owner are active, so a
// revocation, deactivation or removal takes effect on the next request.
// Safe to share between threads.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace morvinta::http {

struct VerifiedKey {
  std::string key_id;
  std::string user_id;
  std::string company_id;
};

class ApiKeyCache {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ApiKeyCache(Clock::duration lifetime = std::chrono::minutes(5), std::size_t capacity = 10'000)
      : lifetime_(lifetime), capacity_(capacity) {}

  // The key verified under this digest within the lifetime.
  std::optional<VerifiedKey> find(const std::string& digest, Clock::time_point now = Clock::now());
  void remember(const std::string& digest, VerifiedKey key, Clock::time_point now = Clock::now());
  void forget(const std::string& digest);

 private:
  struct Entry {
    VerifiedKey key;
    Clock::time_point verified_at;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  Clock::duration lifetime_;
  std::size_t capacity_;
};

}  // namespace morvinta::http
