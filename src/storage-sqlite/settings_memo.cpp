/*
 * A map from company and key to a value or a known missing row, guarded by one mutex. A generation
 * counter keeps out values read before an invalidation.
 */
#include "storage-sqlite/settings_memo.hpp"

namespace morvinta::storage {

std::optional<std::optional<std::string>> SettingsMemo::find(std::string_view company_id,
                                                             std::string_view key) const {
  std::string name;
  name.reserve(company_id.size() + key.size() + 1);
  // The NUL keeps the pairs "ab", "c" and "a", "bc" apart.
  name.append(company_id).push_back('\0');
  name.append(key);
  std::lock_guard lock(mutex_);
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void SettingsMemo::remember(std::uint64_t generation, std::string_view company_id, std::string_view key,
                            std::optional<std::string> value) {
  std::string name(company_id);
  name.push_back('\0');
  name.append(key);
  std::lock_guard lock(mutex_);
  if (generation_.load(std::memory_order_relaxed) != generation) return;
  // At 4096 entries everything is dropped, which only costs new reads.
  if (values_.size() >= 4096) values_.clear();
  values_.insert_or_assign(std::move(name), std::move(value));
}

void SettingsMemo::invalidate() {
  std::lock_guard lock(mutex_);
  // Raised under the lock, so remember cannot slip an old value in between this and the clearing.
  generation_.fetch_add(1, std::memory_order_acq_rel);
  values_.clear();
}
}  // namespace morvinta::storage
