#include "server/background.hpp"

#include <condition_variable>
#include <mutex>

#include "core/log.hpp"
#include "modules/mailbox/poll.hpp"
#include "storage-sqlite/settings.hpp"

namespace morvinta::server {

namespace {

constexpr std::string_view kTarget = "morvinta::jobs";

using std::chrono::seconds;

long whole_number_or(const std::string& text, long fallback) {
  if (text.empty()) return fallback;
  std::size_t used = 0;
  try {
    const long v = std::stol(text, &used);
    return used == text.size() ? v : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

// A loop that waits `first`, then runs `pass` and waits what it returns.
LoopBody periodic(std::chrono::milliseconds first, std::function<std::chrono::milliseconds()> pass) {
  return [first, pass = std::move(pass)](std::stop_token stop) {
    if (!sleep_for(stop, first)) return;
    while (!stop.stop_requested()) {
      const auto next = pass();
      if (!sleep_for(stop, next)) return;
    }
  };
}

}  // namespace

bool sleep_for(std::stop_token stop, std::chrono::milliseconds d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

void supervise_background_task(const std::string& name, const LoopBody& body, std::stop_token stop,
                               std::chrono::milliseconds restart_delay) {
  while (!stop.stop_requested()) {
    try {
      body(stop);
      if (stop.stop_requested()) return;
      core::log::infof(kTarget, "background-task '{}' returned normally — restart in 60s", name);
    } catch (const std::exception& e) {
      core::log::errorf(kTarget, "background-task '{}' panicked: {} — restart in 60s", name, e.what());
    } catch (...) {
      core::log::errorf(kTarget, "background-task '{}' panicked: unknown failure — restart in 60s", name);
    }
    if (!sleep_for(stop, restart_delay)) return;
  }
}

std::vector<BackgroundLoop> background_loops(const LoopInputs& in) {
  auto pool = in.pool;
  std::vector<BackgroundLoop> loops;
  // Backups: no first delay; the interval is read at every wake-up.
  loops.push_back({"backup_loop", periodic(seconds(0), [pool] {
                     long hours = whole_number_or(storage::get_setting(*pool, "default", "backup_interval_hours", "24"), 24);
                     // Zero or negative would spin; an hour is the shortest sensible interval.
                     if (hours < 1) hours = 1;
                     return std::chrono::milliseconds(seconds(hours * 3600));
                   })});
  loops.push_back({"recurring_loop", periodic(seconds(10), [] { return std::chrono::milliseconds(seconds(3600)); })});
  loops.push_back(
      {"session_cleanup_loop", periodic(seconds(3600), [] { return std::chrono::milliseconds(seconds(3600)); })});
  loops.push_back({"notification_loop", periodic(seconds(300), [] { return std::chrono::milliseconds(seconds(21600)); })});
  loops.push_back({"mailbox_loop", periodic(seconds(60), [pool] {
                     mailbox::poll_enabled_mailboxes(*pool);
                     const long minutes = whole_number_or(
                         storage::get_setting(*pool, "default", "mailbox_poll_interval_minutes", "15"), 15);
                     return std::chrono::milliseconds(seconds(std::max(1L, minutes) * 60));
                   })});
  loops.push_back({"integrity_loop", periodic(seconds(300), [] { return std::chrono::milliseconds(seconds(86400)); })});
  loops.push_back({"weekly_summary_loop", periodic(seconds(300), [] { return std::chrono::milliseconds(seconds(3600)); })});
  loops.push_back({"integrations_loop", periodic(seconds(60), [] { return std::chrono::milliseconds(seconds(300)); })});
  return loops;
}

void BackgroundTasks::spawn(std::string name, LoopBody body, std::chrono::milliseconds restart_delay) {
  threads_.emplace_back([name = std::move(name), body = std::move(body), restart_delay](std::stop_token stop) {
    supervise_background_task(name, body, stop, restart_delay);
  });
}

BackgroundTasks::~BackgroundTasks() {
  for (auto& t : threads_) t.request_stop();
}

}  // namespace morvinta::server
