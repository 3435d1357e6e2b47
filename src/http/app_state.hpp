#pragma once
// The state every handler shares, built once at start-up.
#include <chrono>
#include <memory>

#include "http/api_key_cache.hpp"
#include "http/rate_limiter.hpp"
#include "http/task_queue.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::integrations {
struct IntegrationsContext;
}

namespace morvinta::http {

struct AppState {
  storage::PoolPtr pool;
  std::shared_ptr<RateLimiter> login_limiter;   // sign-in and reset: 5 per 15 minutes
  std::shared_ptr<RateLimiter> action_limiter;  // costly actions: 20 per 5 minutes
  std::shared_ptr<const integrations::IntegrationsContext> integrations;
  std::chrono::system_clock::time_point started_at;
  bool single_user = false;
  // Work that runs after a response without delaying it (audit records).
  std::shared_ptr<TaskQueue> background;
  // API keys verified a moment ago; none: every request verifies its key's hash.
  std::shared_ptr<ApiKeyCache> api_keys = std::make_shared<ApiKeyCache>();
};

}  // namespace morvinta::http
