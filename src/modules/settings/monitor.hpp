#pragma once
// The health figures of GET /api/v1/monitor/status: the server process, the
// machine, the database file and its row counts, uptime and the last backup.
// Every figure that cannot be had degrades to 0, null or "unknown".
#include <chrono>
#include <cstdint>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::settings {

// The process's CPU share since the previous reading (0 at the first).
// Shared by the requests of one router; thread-safe.
class CpuSampler {
 public:
  double percent_since_last();

 private:
  std::mutex mutex_;
  bool has_last_ = false;
  std::chrono::steady_clock::time_point last_wall_;
  double last_cpu_seconds_ = 0;
};

nlohmann::ordered_json collect_monitor_status(storage::Pool& pool, CpuSampler& cpu, core::Timestamp started_at);

}  // namespace morvinta::settings
