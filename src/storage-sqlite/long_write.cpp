#include "storage-sqlite/long_write.hpp"

#include <algorithm>
#include <exception>
#include <thread>

#include <SQLiteCpp/Transaction.h>

#include "core/log.hpp"

namespace morvinta::storage {

namespace {

using Clock = std::chrono::steady_clock;

// When no writer waits for this long, the ones that came are served and
// the long write goes on; shorter than the gap between two requests of a
// busy client would be too eager.
constexpr auto kQuiet = std::chrono::milliseconds(5);

// Lets the writers that wait go first, for at most `most`: returns earlier
// once none has waited for kQuiet.
void make_way(Pool& pool, Clock::duration most) {
  const auto until = Clock::now() + most;
  for (;;) {
    auto now = Clock::now();
    if (now >= until) return;
    pool.let_waiting_writers_in(std::chrono::duration_cast<std::chrono::milliseconds>(until - now) +
                                std::chrono::milliseconds(1));
    now = Clock::now();
    if (now >= until) return;
    // None waits at this moment: they may be done, or between two requests.
    std::this_thread::sleep_for(std::min<Clock::duration>(kQuiet, until - now));
    if (pool.waiting_writers() == 0) return;
  }
}

// Runs `step` in short write transactions until nothing is left;
// `committed` after each commit. Throws the failure of a transaction, which
// is rolled back.
void in_slices(Pool& pool, const std::function<bool(Lease&)>& step, const std::function<void()>& committed,
               const LongWritePace& pace) {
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
      } while (more && Clock::now() - start < pace.slice);
      tx.commit();
      held = Clock::now() - start;
      others_waited = pool.waiting_writers() > 0;
    }
    if (committed) committed();
    if (more && others_waited) make_way(pool, held * pace.others_share);
  }
}

}  // namespace

void write_in_short_transactions(Pool& pool, const LongWrite& work, const LongWritePace& pace) {
  try {
    in_slices(pool, work.write_next, work.committed, pace);
  } catch (...) {
    try {
      in_slices(pool, work.undo_next, {}, pace);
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
