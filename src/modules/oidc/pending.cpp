/*
 * Keeps started sign-ons in a map keyed by state, with one mutex around each operation and the
 * caller's clock reading deciding what has expired.
 */
#include "modules/oidc/pending.hpp"

#include <algorithm>

namespace morvinta::oidc {

void PendingSignOnStore::put(PendingSignOn entry, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& item) { return now - item.second.created_at >= kLifetime; });
  entries_.erase(entry.state);
  // The same state was erased above, so replacing an entry pushes out no other. With a capacity of
  // 0 the empty check ends the loop.
  while (!entries_.empty() && entries_.size() >= capacity_) {
    const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.created_at < b.second.created_at;
    });
    entries_.erase(oldest);
  }
  // A copy, because the stored entry must keep its own state.
  std::string key = entry.state;
  entries_.emplace(std::move(key), std::move(entry));
}

std::optional<PendingSignOn> PendingSignOnStore::take(const std::string& state, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(state);
  if (it == entries_.end()) return std::nullopt;
  PendingSignOn entry = std::move(it->second);
  entries_.erase(it);
  // Judged after the erase, so a late callback uses up its state too.
  if (now - entry.created_at >= kLifetime) return std::nullopt;
  return entry;
}

std::size_t PendingSignOnStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace morvinta::oidc
