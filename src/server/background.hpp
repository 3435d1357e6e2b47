#pragma once
// The supervised background loops that run beside the HTTP server.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "storage-sqlite/master_key.hpp"
#include "modules/integrations/registry.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::server {

using LoopBody = std::function<void(std::stop_token)>;

// Sleeps for `d` or until a stop is requested; false when stopped.
bool sleep_for(std::stop_token stop, std::chrono::milliseconds d);

// Runs `body` again and again: after it returns or throws, logs one line and
// waits `restart_delay` before starting it anew. Returns only on stop.
void supervise_background_task(const std::string& name, const LoopBody& body, std::stop_token stop,
                               std::chrono::milliseconds restart_delay = std::chrono::seconds(60));

// How a loop waits: false when it was stopped meanwhile. Tests pass a fake
// that records the waits instead of sleeping.
using Sleeper = std::function<bool(std::stop_token, std::chrono::milliseconds)>;

// What the loops are given; every copy shares the pool and the registry.
struct LoopInputs {
  storage::PoolPtr pool;
  std::shared_ptr<const integrations::IntegrationsContext> integrations;
  std::string database_file_path;
  Sleeper sleep = sleep_for;
};

struct BackgroundLoop {
  std::string name;
  LoopBody body;
};

// The eight loops, in the order start-up spawns them.
std::vector<BackgroundLoop> background_loops(const LoopInputs& inputs);

// Owns the supervisor threads; stops and joins them when destroyed.
class BackgroundTasks {
 public:
  void spawn(std::string name, LoopBody body, std::chrono::milliseconds restart_delay = std::chrono::seconds(60));
  ~BackgroundTasks();

 private:
  std::vector<std::jthread> threads_;
};

}  // namespace morvinta::server
