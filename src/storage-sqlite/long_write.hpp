#pragma once
// A write too large for one short transaction (the bookings of a large
// import, the lines of a long bank statement, the copy of a company), done
// as a series of short write transactions on the pool's writing connection.
// Each holds the write lock for a fraction of a second; between two of them
// the writers that waited meanwhile go first, and keep most of their pace
// while the long write runs. A failure in any transaction takes back what
// the earlier ones stored, so the request as a whole still stands or falls
// at once. Readers may see the part stored so far while it runs.
#include <chrono>
#include <cstddef>
#include <functional>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

struct LongWritePace {
  // How long one transaction holds the write lock: it commits after the
  // piece that passes this.
  std::chrono::milliseconds slice{50};
  // After a transaction during which other writers waited, the long write
  // stays out this many times as long as that transaction held the lock
  // (unless no writer waits any more), so that they keep at least
  // share / (share + 1) of the lock.
  unsigned others_share = 6;
};

struct LongWrite {
  // Writes the next piece, if any is left; whether any is left after it.
  // May refuse by throwing. REQUIRES: the write transaction on `conn`, which
  // it must neither end nor take the writing connection again.
  std::function<bool(Lease& conn)> write_next;
  // After each commit: what write_next wrote since the last one is stored.
  std::function<void()> committed;
  // Takes back the next piece of what committed transactions stored, if
  // any; whether any is left after it. REQUIRES: as write_next.
  std::function<bool(Lease& conn)> undo_next;
};

// Runs `work` to its end. When a transaction fails (write_next throws, or
// SQLite does), that transaction is rolled back, what the committed ones
// stored is taken back through undo_next in short transactions as well
// (best effort: a failure there is logged), and the first failure is
// thrown. REQUIRES: the caller holds no transaction and not the writing
// connection.
void write_in_short_transactions(Pool& pool, const LongWrite& work, const LongWritePace& pace = {});

// `count` units written in order, each by write(conn, i) (which may refuse
// by throwing), as write_in_short_transactions does. When one fails, the
// units stored by committed transactions are taken back last first, each
// by undo(conn, i).
using UnitWrite = std::function<void(Lease& conn, std::size_t index)>;
void write_units_in_short_transactions(Pool& pool, std::size_t count, const UnitWrite& write, const UnitWrite& undo,
                                       const LongWritePace& pace = {});

}  // namespace morvinta::storage
