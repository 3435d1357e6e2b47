/*
 * One mutex guards the digest map; nothing expires in the background, so a stale entry stays until
 * it is looked up, forgotten, replaced or cleared with the rest.
 */
#include "http/api_key_cache.hpp"

namespace morvinta::http {

std::optional<VerifiedKey> ApiKeyCache::find(const std::string& digest, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(digest);
  if (it == entries_.end()) return std::nullopt;
  // An entry exactly as old as the lifetime has already expired.
  if (now - it->second.verified_at >= lifetime_) {
    entries_.erase(it);
    return std::nullopt;
  }
  return it->second.key;
}

void ApiKeyCache::remember(const std::string& digest, VerifiedKey key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Many distinct keys at once: start afresh rather than grow without bound.
  if (entries_.size() >= capacity_ && entries_.count(digest) == 0) entries_.clear();
  // Remembering a known digest again restarts its lifetime.
  entries_[digest] = Entry{std::move(key), now};
}

void ApiKeyCache::forget(const std::string& digest) {
  std::lock_guard lock(mutex_);
  entries_.erase(digest);
}

}  // namespace morvinta::http
