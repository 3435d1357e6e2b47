#pragma once
// Started sign-ons waiting for their callback, in memory only (a restart
// loses them). Entries live ten minutes and at most 10,000 are kept, the
// oldest going first. Shared by every request: all members lock.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace morvinta::oidc {

struct PendingSignOn {
  std::string state;
  std::string provider_id;
  std::string code_verifier;
  std::string redirect_uri;
  std::string nonce;
  // SHA-256 of the browser cookie set with the redirect: only the browser
  // that started the sign-on may finish it.
  std::string browser_digest;
  std::chrono::steady_clock::time_point created_at;
};

class PendingSignOnStore {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kLifetime{10};
  static constexpr std::size_t kCapacity = 10000;

  explicit PendingSignOnStore(std::size_t capacity = kCapacity) : capacity_(capacity) {}

  // Drops expired entries, makes room under the cap, then keeps the entry
  // under its state (replacing one with the same state).
  void put(PendingSignOn entry, Clock::time_point now = Clock::now());
  // Removes the entry of the state and returns it while it is young enough;
  // each state is taken once.
  std::optional<PendingSignOn> take(const std::string& state, Clock::time_point now = Clock::now());
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::map<std::string, PendingSignOn> entries_;
};

}  // namespace morvinta::oidc
