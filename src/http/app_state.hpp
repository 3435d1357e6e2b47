#pragma once
// The state every handler shares, built once at start-up.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>

#include "http/api_key_cache.hpp"
#include "http/rate_limiter.hpp"
#include "http/audit_queue.hpp"
#include "http/people.hpp"
#include "core/password.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::integrations {
struct IntegrationsContext;
}

namespace morvinta::http {

// The key checks' places: half the sign-ins' (one at least), so that both
// floods at once stay within the memory the two gates may take.
inline std::size_t key_check_slots() { return std::max<std::size_t>(1, core::PasswordGate::default_slots() / 2); }

struct AppState {
  storage::PoolPtr pool;
  std::shared_ptr<RateLimiter> login_limiter;   // sign-in and reset: 5 per 15 minutes
  std::shared_ptr<RateLimiter> action_limiter;  // costly actions: 20 per 5 minutes
  std::shared_ptr<const integrations::IntegrationsContext> integrations;
  std::chrono::system_clock::time_point started_at;
  bool single_user = false;
  // The audit rows of changing requests, written behind the responses.
  std::shared_ptr<AuditQueue> audit;
  // API keys verified a moment ago; none: every request verifies its key's hash.
  std::shared_ptr<ApiKeyCache> api_keys = std::make_shared<ApiKeyCache>();
  // Every password hash and check (and every new API key's hash) goes
  // through it, a few at once.
  std::shared_ptr<core::PasswordGate> passwords = std::make_shared<core::PasswordGate>();
  // The checks of presented API keys, a gate of their own, as fair by
  // source: a key never queues behind other people's sign-ins.
  std::shared_ptr<core::PasswordGate> key_checks = std::make_shared<core::PasswordGate>(key_check_slots());
  // Whose credential is whose, for the shares of the server.
  std::shared_ptr<People> people = std::make_shared<People>();
};

}  // namespace morvinta::http
