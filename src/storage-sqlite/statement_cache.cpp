/*
 * Keeps prepared statements in a list ordered by use, with an index from SQL text to list
 * position, and lends them out through CachedQuery. Taking an entry marks it held; the handle's
 * destructor resets the statement and clears the mark, so the entry may be evicted again. Handles
 * point straight into list nodes, which stay in place while others move or go.
 */
#include "storage-sqlite/statement_cache.hpp"

#include <charconv>
#include <cstdlib>
#include <utility>

#include "storage-sqlite/pool.hpp"

#ifndef MORVINTA_STATEMENT_CACHE
#define MORVINTA_STATEMENT_CACHE 100
#endif

namespace morvinta::storage {

CachedQuery::CachedQuery(Lease& lease, const std::string& sql) : CachedQuery(lease.cached(sql)) {}

CachedQuery::CachedQuery(Entry* entry, SQLite::Statement* stmt, std::unique_ptr<SQLite::Statement> own) noexcept
    : entry_(entry), stmt_(stmt), own_(std::move(own)) {}

// The emptied source does nothing when destroyed, so the last holder alone resets the statement
// and clears the mark.
CachedQuery::CachedQuery(CachedQuery&& other) noexcept
    : entry_(std::exchange(other.entry_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      own_(std::move(other.own_)) {}

CachedQuery::~CachedQuery() {
  if (stmt_ == nullptr) return;
  stmt_->tryReset();
  if (entry_ != nullptr) entry_->held = false;
}

CachedQuery StatementCache::own_statement(std::unique_ptr<SQLite::Statement> stmt) {
  // Read before the move, since the order in which arguments are evaluated is not fixed.
  auto* raw = stmt.get();
  return CachedQuery(nullptr, raw, std::move(stmt));
}

StatementCache::StatementCache(SQLite::Database& db, std::size_t limit) : db_(db), limit_(limit) {}

StatementCache::~StatementCache() = default;

CachedQuery StatementCache::take(const std::string& sql) {
  if (const auto it = index_.find(sql); it != index_.end()) {
    Entry& entry = *it->second;
    if (entry.held) {
      // Asked again while held (a nested look-up of the same text): the
      // holder's statement, its bindings and its place stay as they are.
      return own_statement(std::make_unique<SQLite::Statement>(db_, sql));
    }
    order_.splice(order_.begin(), order_, it->second);
    // A reset keeps bindings, so the previous use's values are cleared here.
    entry.stmt->clearBindings();
    entry.held = true;
    return CachedQuery(&entry, entry.stmt.get(), nullptr);
  }
  // Prepared before room is made: SQL that does not compile throws with the cache unchanged.
  auto stmt = std::make_unique<SQLite::Statement>(db_, sql);
  // With limit 2 and idle A, B (newest first), a new C evicts B. With limit 0 no victim exists, so
  // nothing is cached.
  while (order_.size() >= limit_) {
    auto victim = order_.end();
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
      if (!it->held) {
        victim = std::prev(it.base());
        break;
      }
    }
    if (victim == order_.end()) {
      // Every cached statement is held: this one is the caller's alone.
      return own_statement(std::move(stmt));
    }
    // The index goes first, because its key views text that the list entry owns.
    index_.erase(victim->sql);
    order_.erase(victim);
  }
  order_.push_front(Entry{sql, std::move(stmt), true});
  Entry& entry = order_.front();
  index_.emplace(entry.sql, order_.begin());
  return CachedQuery(&entry, entry.stmt.get(), nullptr);
}

void StatementCache::reset_idle() noexcept {
  for (auto& entry : order_) {
    if (!entry.held && entry.stmt->hasRow()) entry.stmt->tryReset();
  }
}

std::size_t StatementCache::held() const noexcept {
  std::size_t count = 0;
  for (const auto& entry : order_) count += entry.held ? 1 : 0;
  return count;
}

std::size_t default_statement_cache() {
  if (const char* text = std::getenv("MORVINTA_STATEMENT_CACHE"); text != nullptr && *text != '\0') {
    std::size_t size = 0;
    const char* end = text + std::char_traits<char>::length(text);
    const auto [rest, error] = std::from_chars(text, end, size);
    // The whole text must be a number: "50" gives 50, while "50x", "-1" or an overflowing value
    // falls back to the build's size.
    if (error == std::errc{} && rest == end) return size;
  }
  return MORVINTA_STATEMENT_CACHE;
}

}  // namespace morvinta::storage
