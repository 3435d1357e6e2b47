/*
 * Stops a write whose company was purged after the thread resolved it. Resolving notes the company
 * with the current mark in the thread's innermost scope; before writing, each note for that pool
 * is checked against the purges kept in memory, and the database is asked only while a purge is
 * beginning.
 */
#include "storage-sqlite/company_purges.hpp"

#include <algorithm>

#include "core/api_error.hpp"
#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::storage {

namespace {

thread_local ResolvedCompanies* t_resolved = nullptr;

}  // namespace

void CompanyPurges::beginning(std::string_view company) {
  std::lock_guard lock(mutex_);
  // Counted, as several purges of one company may be beginning at once.
  ++beginning_[std::string(company)];
  any_.store(true, std::memory_order_release);
}

void CompanyPurges::began(std::string_view company) {
  std::lock_guard lock(mutex_);
  const std::string key(company);
  // Each purge gets a higher mark than the one before: a note with mark 4 is Purged by a purge
  // marked 5, a note with mark 5 is not. The count drops under the same lock, so no verdict falls
  // between the two states.
  began_at_[key] = marks_.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (const auto it = beginning_.find(key); it != beginning_.end() && --it->second <= 0) beginning_.erase(it);
  any_.store(true, std::memory_order_release);
}

CompanyPurges::Verdict CompanyPurges::verdict(std::string_view company, std::uint64_t mark) const {
  // Until a first purge is announced, this answers without taking the lock.
  if (!any_.load(std::memory_order_acquire)) return Verdict::Open;
  std::lock_guard lock(mutex_);
  const std::string key(company);
  if (const auto it = began_at_.find(key); it != began_at_.end() && it->second > mark) return Verdict::Purged;
  return beginning_.contains(key) ? Verdict::Beginning : Verdict::Open;
}

void CompanyPurges::forget_beginning(std::string_view company) {
  std::lock_guard lock(mutex_);
  beginning_.erase(std::string(company));
}

// Scopes nest per thread: each remembers the one it covers and restores it at its end, so they
// must end in reverse order.
ResolvedCompanies::ResolvedCompanies() : previous_(t_resolved) { t_resolved = this; }

ResolvedCompanies::~ResolvedCompanies() { t_resolved = previous_; }

void note_resolved_company(Pool& pool, std::string_view company) {
  if (t_resolved == nullptr) return;
  auto& noted = t_resolved->noted_;
  const bool known = std::any_of(noted.begin(), noted.end(), [&](const ResolvedCompanies::Noted& n) {
    return n.pool == &pool && n.company == company;
  });
  // A company noted already keeps its first mark; a newer one would hide a purge that came in
  // between.
  if (!known) noted.push_back({&pool, std::string(company), pool.company_purges().mark()});
}

void forget_resolved_company(const Pool& pool, std::string_view company) {
  if (t_resolved == nullptr) return;
  std::erase_if(t_resolved->noted_,
                [&](const ResolvedCompanies::Noted& n) { return n.pool == &pool && n.company == company; });
}

void refuse_write_after_purge(Lease& lease) {
  Pool* pool = lease.pool();
  if (t_resolved == nullptr || pool == nullptr) return;
  auto& purges = pool->company_purges();
  for (const auto& noted : t_resolved->noted_) {
    if (noted.pool != pool) continue;
    switch (purges.verdict(noted.company, noted.mark)) {
      case CompanyPurges::Verdict::Open: break;
      case CompanyPurges::Verdict::Purged: throw core::ApiError::not_found("Company", noted.company);
      case CompanyPurges::Verdict::Beginning: {
        // Memory cannot tell whether the announced purge has taken hold, so the table decides.
        // Without a row there the announcement is dropped, which spares later writes this query.
        CachedQuery q(lease, "SELECT 1 FROM companies_being_purged WHERE company = ?1");
        q->bind(1, noted.company);
        if (q->executeStep()) throw core::ApiError::not_found("Company", noted.company);
        purges.forget_beginning(noted.company);
        break;
      }
    }
  }
}

}  // namespace morvinta::storage
