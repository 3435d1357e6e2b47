/*
 * Blocks threads at a named point in two stages, first by polling for a file in the watched
 * folder, then by a mutex-guarded count of holds, with one condition variable announcing both
 * arrivals and releases.
 */
#include "storage-sqlite/pause_points.hpp"

#include <fstream>
#include <thread>

namespace morvinta::storage {

PausePoints::Hold::Hold(PausePoints& points, std::string name) : points_(points), name_(std::move(name)) {
  std::lock_guard lock(points_.mutex_);
  ++points_.points_[name_].holds;
  points_.any_.store(true, std::memory_order_release);
}

PausePoints::Hold::~Hold() { release(); }

bool PausePoints::Hold::wait_reached(std::chrono::milliseconds most) {
  std::unique_lock lock(points_.mutex_);
  return points_.changed_.wait_for(lock, most, [&] { return points_.points_[name_].reached > 0; });
}

void PausePoints::Hold::release() {
  // The destructor calls this again after an explicit release, and the count must drop once per
  // Hold.
  if (!held_) return;
  held_ = false;
  std::lock_guard lock(points_.mutex_);
  --points_.points_[name_].holds;
  points_.changed_.notify_all();
}

void PausePoints::watch_folder(std::filesystem::path folder) {
  folder_ = std::move(folder);
  any_.store(true, std::memory_order_release);
}

void PausePoints::pass(std::string_view name) {
  if (!any_.load(std::memory_order_acquire)) return;
  if (folder_) {
    const auto file = *folder_ / std::string(name);
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
      std::ofstream(*folder_ / (std::string(name) + ".reached")) << "reached\n";
      while (std::filesystem::exists(file, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::unique_lock lock(mutex_);
  const auto it = points_.find(name);
  if (it == points_.end() || it->second.holds == 0) return;
  ++it->second.reached;
  changed_.notify_all();
  // With two holds on one name, the first release leaves 1 and the thread sleeps on. The iterator
  // stays valid while the mutex is let go, since map insertions do not move entries and none is
  // erased.
  changed_.wait(lock, [&] { return it->second.holds == 0; });
}

}  // namespace morvinta::storage
