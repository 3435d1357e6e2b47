#include "storage-sqlite/long_write.hpp"

#include <algorithm>
#include <exception>
#include <thread>

#include <SQLiteCpp/Transaction.h>

#include "core/log.hpp"
#include "storage-sqlite/company_incarnations.hpp"
#include "storage-sqlite/company_purges.hpp"
#include "storage-sqlite/request_audit.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::storage {

namespace {

constexpr std::string_view kTarget = "morvinta_storage_sqlite::long_write";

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

// One run of short transactions: `step` until nothing is left.
struct Slices {
  std::function<bool(Lease&)> step;
  // In each transaction before its commit; `last` when nothing is left.
  std::function<void(Lease&, bool last)> before_commit;
  // After each commit.
  std::function<void()> committed;
  // The last transaction takes in the audit row of the request served on
  // this thread, so that the row stands only with the whole write.
  bool audited = false;
  // On the writing connection before each transaction begins.
  std::function<void(Lease&)> before_transaction;
  // Between two transactions, a test may hold the write at this point
  // (pause_points.hpp); none when empty.
  std::string_view pause_point;
};

// Runs the slices; throws the failure of a transaction, which is rolled
// back.
void in_slices(Pool& pool, const Slices& run, const LongWritePace& pace) {
  bool more = true;
  while (more) {
    Clock::duration held{};
    bool others_waited = false;
    {
      auto lease = pool.acquire_writer();
      if (run.before_transaction) run.before_transaction(lease);
      SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
      const auto start = Clock::now();
      for (;;) {
        more = run.step(lease);
        // Looked at during the transaction: on a busy machine the writers
        // that were held up may all be busy with their answers by its end.
        const bool waiting = pool.waiting_writers() > 0;
        others_waited = others_waited || waiting;
        const auto held_now = Clock::now() - start;
        if (!more || (held_now >= pace.slice && (waiting || held_now >= pace.unhindered))) break;
      }
      if (run.before_commit) run.before_commit(lease, !more);
      if (!more && run.audited) append_request_audit(lease);
      tx.commit();
      held = Clock::now() - start;
    }
    if (run.committed) run.committed();
    if (more && !run.pause_point.empty()) pool.pause_points().pass(run.pause_point);
    if (more && others_waited) make_way(pool, held * pace.others_share, held);
  }
}

void delete_record(Lease& conn, std::int64_t write_id) {
  CachedQuery q(conn, "DELETE FROM unfinished_long_writes WHERE id = ?1");
  q->bind(1, write_id);
  q->exec();
}

// Takes `write` back by `undo`, its record going with the last piece (and
// the request's audit row, when `audited`).
std::size_t undo_recorded(Pool& pool, const UnfinishedWrite& write, const UndoStep& undo, const LongWritePace& pace,
                          bool audited = false, std::string_view pause_point = {}) {
  std::size_t taken_back = 0;
  Slices run;
  run.audited = audited;
  run.pause_point = pause_point;
  run.step = [&](Lease& conn) {
    if (undo(conn, write, taken_back)) return true;
    delete_record(conn, write.id);
    return false;
  };
  in_slices(pool, run, pace);
  return taken_back;
}

// The record of a recorded write as its transactions keep it.
class Record {
 public:
  explicit Record(const RecordedWrite& write) : write_(write) {}

  void before_commit(Lease& conn, bool last) {
    if (last) {
      // Whole: nothing is to be taken back any more.
      if (id_) delete_record(conn, *id_);
      return;
    }
    if (!id_) {
      // The company this transaction wrote into: one made later under its
      // id is none of the write's.
      incarnation_ = company_incarnation(conn, write_.company_id);
      CachedQuery q(conn,
                    "INSERT INTO unfinished_long_writes (kind, company, started_at, run, company_incarnation) "
                    "VALUES (?1, ?2, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), ?3, ?4)");
      q->bind(1, write_.kind);
      q->bind(2, write_.company_id);
      q->bind(3, core::work_file_tag());
      bind_optional(*q, 4, incarnation_);
      q->exec();
      made_ = conn.db().getLastInsertRowid();
    }
    const std::string piece = write_.stored ? write_.stored() : std::string();
    if (piece.empty()) return;
    CachedQuery q(conn, "INSERT INTO unfinished_long_write_pieces (write_id, stored) VALUES (?1, ?2)");
    q->bind(1, id_ ? *id_ : *made_);
    q->bind(2, piece);
    q->exec();
  }
  void committed() {
    if (made_) id_ = made_;
    made_.reset();
  }
  // After a failure: the write as the record holds it, if any transaction
  // of it committed.
  std::optional<UnfinishedWrite> unfinished() const {
    if (!id_) return std::nullopt;
    UnfinishedWrite out;
    out.id = *id_;
    out.kind = write_.kind;
    out.company_id = write_.company_id;
    out.company_incarnation = incarnation_;
    return out;
  }

 private:
  const RecordedWrite& write_;
  std::optional<std::int64_t> incarnation_;
  std::optional<std::int64_t> id_;    // committed
  std::optional<std::int64_t> made_;  // by the transaction under way
};

}  // namespace

std::vector<StoredPiece> stored_pieces(Lease& conn, std::int64_t write_id) {
  std::vector<StoredPiece> out;
  CachedQuery q(conn, "SELECT id, stored FROM unfinished_long_write_pieces WHERE write_id = ?1 ORDER BY id");
  q->bind(1, write_id);
  while (q->executeStep()) out.push_back({q->getColumn(0).getInt64(), q->getColumn(1).getString()});
  return out;
}

std::optional<StoredPiece> newest_piece(Lease& conn, std::int64_t write_id) {
  CachedQuery q(conn,
                "SELECT id, stored FROM unfinished_long_write_pieces WHERE write_id = ?1 ORDER BY id DESC LIMIT 1");
  q->bind(1, write_id);
  if (!q->executeStep()) return std::nullopt;
  return StoredPiece{q->getColumn(0).getInt64(), q->getColumn(1).getString()};
}

void forget_piece(Lease& conn, std::int64_t piece_id) {
  CachedQuery q(conn, "DELETE FROM unfinished_long_write_pieces WHERE id = ?1");
  q->bind(1, piece_id);
  q->exec();
}

void write_in_short_transactions(Pool& pool, const LongWrite& work, const LongWritePace& pace) {
  std::optional<Record> record;
  if (work.recorded) record.emplace(*work.recorded);
  Slices run;
  // Each transaction of the request's write, as a WriteTransaction would.
  run.step = [&](Lease& conn) {
    refuse_write_after_purge(conn);
    return work.write_next(conn);
  };
  run.audited = true;
  run.pause_point = kLongWriteCommitted;
  run.before_transaction = work.before_transaction;
  if (record) run.before_commit = [&](Lease& conn, bool last) { record->before_commit(conn, last); };
  run.committed = [&] {
    if (record) record->committed();
    if (work.committed) work.committed();
  };
  try {
    in_slices(pool, run, pace);
  } catch (...) {
    try {
      if (!record) {
        Slices undo;
        undo.step = work.undo_next;
        in_slices(pool, undo, pace);
      } else if (const auto unfinished = record->unfinished()) {
        undo_recorded(pool, *unfinished, work.recorded->undo, pace);
      }
    } catch (const std::exception& e) {
      core::log::errorf(kTarget, "A failed long write could not be taken back: {}", e.what());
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

UnfinishedWrite begin_recorded_write(Lease& conn, std::string_view kind, std::string_view company_id) {
  const auto incarnation = company_incarnation(conn, company_id);
  CachedQuery q(conn,
                "INSERT INTO unfinished_long_writes (kind, company, started_at, run, company_incarnation) "
                "VALUES (?1, ?2, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), ?3, ?4)");
  q->bind(1, std::string(kind));
  q->bind(2, std::string(company_id));
  q->bind(3, core::work_file_tag());
  bind_optional(*q, 4, incarnation);
  q->exec();
  UnfinishedWrite out;
  out.id = conn.db().getLastInsertRowid();
  out.kind = std::string(kind);
  out.company_id = std::string(company_id);
  out.company_incarnation = incarnation;
  return out;
}

std::size_t carry_on_recorded_write(Pool& pool, const UnfinishedWrite& write, const UndoStep& step,
                                    const LongWritePace& pace) {
  return undo_recorded(pool, write, step, pace, true, kPurgeCommitted);
}

std::vector<UnfinishedWrite> interrupted_writes(Pool& pool) {
  std::vector<UnfinishedWrite> out;
  auto lease = pool.acquire();
  CachedQuery q(lease,
                "SELECT id, kind, company, started_at, run, company_incarnation FROM unfinished_long_writes "
                "ORDER BY id");
  while (q->executeStep()) {
    UnfinishedWrite write;
    write.id = q->getColumn(0).getInt64();
    write.kind = q->getColumn(1).getString();
    write.company_id = q->getColumn(2).getString();
    write.started_at = q->getColumn(3).getString();
    if (!q->getColumn(5).isNull()) write.company_incarnation = q->getColumn(5).getInt64();
    const auto owner = core::work_file_owner(q->getColumn(4).getString() + "-");
    // A record belongs to the run that wrote it on this database: any other
    // run's is left over, whether its process still lives or not (a copy
    // of the file, a backup taken mid-write, a server that ran before; two
    // servers never share one database). A run that cannot be read is no
    // server's any more.
    if (owner) write.owner = *owner;
    if (!owner || !core::is_this_run(*owner)) out.push_back(std::move(write));
  }
  return out;
}

std::size_t take_back_interrupted_write(Pool& pool, const UnfinishedWrite& write, const UndoStep& undo) {
  return undo_recorded(pool, write, undo, LongWritePace{});
}

}  // namespace morvinta::storage
