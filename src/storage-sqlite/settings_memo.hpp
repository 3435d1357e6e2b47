#pragma once
// Settings read a moment ago, kept for the whole pool.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace morvinta::storage {

// Settings read a moment ago, per company and key, for the whole pool. A
// change of the settings table on any connection of the pool empties it, at
// the change and again when its transaction ends. Shared between threads.
class SettingsMemo {
 public:
  // The generation to pass to remember(): take it before reading the row.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  std::optional<std::optional<std::string>> find(std::string_view company_id, std::string_view key) const;
  // Stored only when no change happened since `generation` was taken.
  void remember(std::uint64_t generation, std::string_view company_id, std::string_view key,
                std::optional<std::string> value);
  void invalidate();

 private:
  mutable std::mutex mutex_;
  std::atomic<std::uint64_t> generation_{0};
  std::unordered_map<std::string, std::optional<std::string>> values_;
};

}  // namespace morvinta::storage
