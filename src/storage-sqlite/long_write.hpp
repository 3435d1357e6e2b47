#pragma once
// A write too large for one short transaction (the bookings of a large
// import, the lines of a long bank statement, the copy of a company), done
// as a series of short write transactions on the pool's writing connection.
// Each holds the write lock for a fraction of a second; between two of them
// the writers that waited meanwhile go first, and keep most of their pace
// while the long write runs. A failure in any transaction takes back what
// the earlier ones stored, so the request as a whole still stands or falls
// at once. Readers may see the part stored so far while it runs.
//
// A recorded long write stands or falls at once across a kill as well: while
// it runs, the table unfinished_long_writes holds a row for it, made by its
// first transaction, with a piece per transaction saying what that one
// stored; its last transaction deletes the row. The undo of its kind reads
// those pieces, in the process after a failure and at the next start after
// a kill alike, and forgets each piece in the transaction that takes it back.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/temp_file.hpp"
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
  // While no other writer waits, a transaction may go on past `slice` up to
  // this long: a write nobody waits for commits (and writes its pages to
  // the log) less often. Zero: every transaction ends after `slice`.
  std::chrono::milliseconds unhindered{0};
};

// A long write in the record, as the undo of its kind and the start-up find
// it.
struct UnfinishedWrite {
  std::int64_t id = 0;
  std::string kind;        // names the undo that takes it back
  std::string company_id;  // the company the request acted on
  // Its incarnation when the record was made (company_incarnations.hpp);
  // none when it did not exist then, or for a record of an earlier version.
  std::optional<std::int64_t> company_incarnation;
  std::string started_at;  // RFC 3339, UTC
  core::WorkFileOwner owner;  // the run of the process that wrote it
};

// What one transaction of a recorded write stored, in the form its kind
// writes and reads.
struct StoredPiece {
  std::int64_t id = 0;
  std::string stored;
};

// Takes back the next part of what `write`'s committed transactions stored,
// reading what they stored from its pieces, and forgets (forget_piece) each
// piece it has taken back whole; adds to `taken_back` what it took back (in
// the units its kind counts); whether anything is left. Taking back what is
// gone already is no error. REQUIRES: the write transaction on `conn`, which
// it must neither end nor take the writing connection again.
using UndoStep = std::function<bool(Lease& conn, const UnfinishedWrite& write, std::size_t& taken_back)>;

// The pieces of a recorded write not yet forgotten, oldest first.
// REQUIRES: a transaction on `conn` when they are to stay as read.
std::vector<StoredPiece> stored_pieces(Lease& conn, std::int64_t write_id);
// The newest of them, if any.
std::optional<StoredPiece> newest_piece(Lease& conn, std::int64_t write_id);
// REQUIRES: the write transaction that takes the piece back.
void forget_piece(Lease& conn, std::int64_t piece_id);

struct RecordedWrite {
  std::string kind;
  std::string company_id;
  // Before each commit but the last: what the transaction's write_next calls
  // stored, for the undo; "" when they stored nothing it needs.
  std::function<std::string()> stored;
  // The undo of the kind; also what the start-up runs after a kill.
  UndoStep undo;
};

struct LongWrite {
  // Writes the next piece, if any is left; whether any is left after it.
  // May refuse by throwing. REQUIRES: the write transaction on `conn`, which
  // it must neither end nor take the writing connection again.
  std::function<bool(Lease& conn)> write_next;
  // After each commit: what write_next wrote since the last one is stored.
  std::function<void()> committed;
  // Takes back the next piece of what committed transactions stored, if
  // any; whether any is left after it. REQUIRES: as write_next. Unused when
  // the write is recorded: its kind's undo takes it back.
  std::function<bool(Lease& conn)> undo_next;
  // Set: the write is kept in the record of unfinished long writes.
  std::optional<RecordedWrite> recorded;
  // Before each transaction, on the writing connection with no transaction
  // open: what must be set up outside one (a database attached to read
  // from). Not called before the transactions of an undo.
  std::function<void(Lease& conn)> before_transaction{};
};

// Runs `work` to its end. When a transaction fails (write_next throws, or
// SQLite does), that transaction is rolled back, what the committed ones
// stored is taken back through undo_next (or the recorded kind's undo) in
// short transactions as well (best effort: a failure there is logged, and
// a recorded write stays in the record for the next start), and the first
// failure is thrown. REQUIRES: the caller holds no transaction and not the
// writing connection.
void write_in_short_transactions(Pool& pool, const LongWrite& work, const LongWritePace& pace = {});

// `count` units written in order, each by write(conn, i) (which may refuse
// by throwing), as write_in_short_transactions does. When one fails, the
// units stored by committed transactions are taken back last first, each
// by undo(conn, i).
using UnitWrite = std::function<void(Lease& conn, std::size_t index)>;
void write_units_in_short_transactions(Pool& pool, std::size_t count, const UnitWrite& write, const UnitWrite& undo,
                                       const LongWritePace& pace = {});

// A recorded write that cannot be taken back once begun (a purge): the
// caller's own write transaction on `conn` makes its record, and
// carry_on_recorded_write runs it to its end after that commits; a kill
// before then leaves it to the next start, which finishes it by the same
// step. REQUIRES: the caller's write transaction on `conn`.
UnfinishedWrite begin_recorded_write(Lease& conn, std::string_view kind, std::string_view company_id);

// Runs `step` (as an UndoStep: what is left of the write) in short
// transactions until nothing is left; the last deletes the write's record
// and takes in the audit row of the request served on this thread, so that
// the row stands with the whole write. What `step` counted. Throws the
// failure of a transaction: what the earlier ones did stays done, and the
// rest stays in the record for the next start.
// REQUIRES: the caller holds no transaction and not the writing connection.
std::size_t carry_on_recorded_write(Pool& pool, const UnfinishedWrite& write, const UndoStep& step,
                                    const LongWritePace& pace = {});

// The recorded writes of every run but this one, oldest first: a run that
// was killed, this process before it started anew, or another process
// whose database this file was copied or restored from (no other server
// runs on the same database). REQUIRES: no transaction of the caller's.
std::vector<UnfinishedWrite> interrupted_writes(Pool& pool);

// Takes back an interrupted write by its kind's undo in short
// transactions, the last of which deletes its record; what `undo` counted.
// Throws the failure of a transaction (what the earlier ones took back
// stays taken back, and the rest stays in the record).
std::size_t take_back_interrupted_write(Pool& pool, const UnfinishedWrite& write, const UndoStep& undo);

}  // namespace morvinta::storage
