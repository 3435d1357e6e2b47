#include "storage-sqlite/long_write.hpp"

#include <algorithm>
#include <exception>
#include <thread>

#include <SQLiteCpp/Transaction.h>

#include "core/log.hpp"
#include "storage-sqlite/request_audit.hpp"

namespace morvinta::storage {

namespace {

using Clock = std::chrono::steady_clock;

// Lets the writers that wait go first, for at most `most`; returns earlier
// once none has come for `quiet`. Requests that follow each other (a client
// sending its next booking once the last is answered) leave short gaps with
// none waiting, longer on a busy machine; a gap as long as the long write's
// own turn means they are done.
void make_way(Pool& pool, Clock::duration most, Clock::duration quiet) {
  const auto until = Clock::now() + most;
  for (;;) {
    auto now = Clock::now();
    if (now >= until) return;
    pool.let_waiting_writers_in(std::chrono::duration_cast<std::chrono::milliseconds>(until - now) +
                                std::chrono::milliseconds(1));
    const auto gap_ends = std::min(Clock::now() + quiet, until);
    while (pool.waiting_writers() == 0) {
      if (Clock::now() >= gap_ends) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// Runs `step` in short write transactions until nothing is left;
// `committed` after each commit. With `audited`, the last transaction takes
// in the audit row of the request served on this thread, so that the row
// stands only with the whole write. Throws the failure of a transaction,
// which is rolled back.
void in_slices(Pool& pool, const std::function<bool(Lease&)>& step, const std::function<void()>& committed,
               const LongWritePace& pace, bool audited) {
  bool more = true;
  while (more) {
    Clock::duration held{};
    bool others_waited = false;
    {
      auto lease = pool.acquire_writer();
      SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
      const auto start = Clock::now();
      do {
        more = step(lease);
        // Looked at during the transaction: on a busy machine the writers
        // that were held up may all be busy with their answers by its end.
        others_waited = others_waited || pool.waiting_writers() > 0;
      } while (more && Clock::now() - start < pace.slice);
      if (!more && audited) append_request_audit(lease);
      tx.commit();
      held = Clock::now() - start;
    }
    if (committed) committed();
    if (more && others_waited) make_way(pool, held * pace.others_share, held);
  }
}

}  // namespace

void write_in_short_transactions(Pool& pool, const LongWrite& work, const LongWritePace& pace) {
  try {
    in_slices(pool, work.write_next, work.committed, pace, true);
  } catch (...) {
    try {
      in_slices(pool, work.undo_next, {}, pace, false);
    } catch (const std::exception& e) {
      core::log::errorf("morvinta_storage_sqlite::long_write", "A failed long write could not be taken back: {}",
                        e.what());
    }
    throw;
  }
}

void write_units_in_short_transactions(Pool& pool, std::size_t count, const UnitWrite& write, const UnitWrite& undo,
                                       const LongWritePace& pace) {
  if (count == 0) return;
  std::size_t next = 0;    // the next unit to write
  std::size_t stored = 0;  // units committed
  LongWrite work;
  work.write_next = [&](Lease& conn) {
    if (next == count) return false;
    write(conn, next);
    ++next;
    return next < count;
  };
  work.committed = [&] { stored = next; };
  work.undo_next = [&](Lease& conn) {
    if (stored == 0) return false;
    --stored;
    undo(conn, stored);
    return stored > 0;
  };
  write_in_short_transactions(pool, work, pace);
}

}  // namespace morvinta::storage
