#pragma once
// A write of a request into a company whose purge began after the request
// looked at that company's closure is refused: it would land after the
// purge's start, past the rows the purge deletes, or in a company made
// later under the same id. A request notes each company it resolves (with
// a mark taken before its closure was looked at); the pool keeps which
// purges began after which mark; the write transactions ask both once they
// hold the write lock. Purges begun by another process need no record:
// a request of this process resolved its company after they began, and
// their closure refused it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvinta::storage {

class Pool;
class Lease;

// The purges begun through one pool, as marks. Shared between threads.
class CompanyPurges {
 public:
  // The mark a request takes of a company before it looks at its closure.
  std::uint64_t mark() const noexcept { return marks_.load(std::memory_order_acquire); }
  // REQUIRES (both): the write transaction that begins the purge of
  // `company`, before its commit.
  void beginning(std::string_view company);
  // After that transaction committed: every request whose mark of the
  // company was taken before now is refused for good.
  void began(std::string_view company);

  enum class Verdict {
    Open,
    Purged,     // a purge began after the mark
    Beginning,  // a purge's beginning transaction was under way: it stands if its row does
  };
  Verdict verdict(std::string_view company, std::uint64_t mark) const;
  // The beginning of a purge of `company` was taken back (its transaction
  // left no row). REQUIRES: the write lock, so that no beginning is open.
  void forget_beginning(std::string_view company);

 private:
  std::atomic<std::uint64_t> marks_{0};
  std::atomic<bool> any_{false};
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::uint64_t> began_at_;  // the mark the purge's start made
  std::unordered_map<std::string, int> beginning_;
};

// The companies the request served on this thread resolved, while it is
// served. Scopes do not nest; one per thread. Not to be shared between
// threads.
class ResolvedCompanies {
 public:
  ResolvedCompanies();
  ~ResolvedCompanies();
  ResolvedCompanies(const ResolvedCompanies&) = delete;
  ResolvedCompanies& operator=(const ResolvedCompanies&) = delete;

 private:
  friend void note_resolved_company(Pool& pool, std::string_view company);
  friend void forget_resolved_company(const Pool& pool, std::string_view company);
  friend void refuse_write_after_purge(Lease& lease);
  struct Noted {
    const Pool* pool;
    std::string company;
    std::uint64_t mark;
  };
  std::vector<Noted> noted_;
  ResolvedCompanies* previous_;
};

// The request served on this thread acts on `company`: called where its
// company is resolved, before the closure is looked at. The first mark of a
// company stays. Without a scope, nothing happens.
void note_resolved_company(Pool& pool, std::string_view company);

// The request served on this thread begins the purge of `company` itself:
// its own later writes (the purge's) are not refused.
void forget_resolved_company(const Pool& pool, std::string_view company);

// Throws NotFound ("Company", id) when a company the request served on this
// thread resolved has had its purge begun since.
// REQUIRES: the write lock on `lease` (a transaction begun IMMEDIATE, or the
// writing connection in its transaction), so that a purge's beginning is
// wholly before the write or wholly after it.
void refuse_write_after_purge(Lease& lease);

}  // namespace morvinta::storage
