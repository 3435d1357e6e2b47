#pragma once
// A long write as a series of short write transactions, so that the writers
// that find the database locked meanwhile get their turn between two of
// them instead of waiting for the whole. What the earlier transactions
// committed stays; the caller takes it back when a later one fails.
//
//   ChunkedWrite chunk(pool);
//   for (...) { write(chunk.lease()); chunk.step(); }
//   chunk.commit();
//
// Not to be shared between threads.
#include <chrono>
#include <cstddef>
#include <optional>

#include <SQLiteCpp/Transaction.h>

#include "storage-sqlite/pool.hpp"

namespace morvinta::xaf {

class ChunkedWrite {
 public:
  // How long one transaction holds the write lock at most (it ends after
  // the step that passes it, or after so many steps), and how long the
  // writers that waited meanwhile are let in before the next one begins.
  static constexpr auto kSlice = std::chrono::milliseconds(100);
  static constexpr std::size_t kSliceSteps = 500;
  static constexpr auto kYield = std::chrono::milliseconds(500);

  explicit ChunkedWrite(storage::Pool& pool) : pool_(pool) {}

  // The open transaction's connection; begins one (IMMEDIATE) when none is open.
  storage::Lease& lease();
  // After one unit of work: commits when the open transaction has had its
  // time or its steps, so the next lease() begins another.
  void step();
  // Commits what is open. An open transaction that is never committed is
  // rolled back when this object goes.
  void commit();

 private:
  storage::Pool& pool_;
  std::optional<storage::Lease> lease_;
  std::optional<SQLite::Transaction> tx_;  // after lease_: rolled back before the connection goes
  std::chrono::steady_clock::time_point started_;
  std::size_t steps_ = 0;
  bool committed_before_ = false;
};

}  // namespace morvinta::xaf
