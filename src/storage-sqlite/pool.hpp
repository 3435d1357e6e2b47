#pragma once
// The SQLite connection pool: five connections, one more kept for whoever
// holds none, and beside them one writing connection taken in turn; each in
// WAL mode with foreign keys enforced. Both are handed out fairly between
// the people the waiting threads work for (core::current_person): a person
// alone may hold the five, someone who holds none is served at once by the
// one kept for them, and otherwise whoever holds the fewest is served next.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/work_share.hpp"
#include "storage-sqlite/company_purges.hpp"
#include "storage-sqlite/database_url.hpp"
#include "storage-sqlite/lease.hpp"
#include "storage-sqlite/pause_points.hpp"
#include "storage-sqlite/pool_settings.hpp"
#include "storage-sqlite/settings_memo.hpp"

namespace morvinta::storage {

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens the pool and proves it by handing out one connection.
  static std::shared_ptr<Pool> connect(std::string_view url, PoolSettings settings = {});

  // Inside a RequestLease scope of this pool on this thread: the request's
  // connection. Otherwise the first idle connection, else a new one while
  // fewer than the maximum are open (both only while fewer than the maximum
  // are lent, or the caller's person holds none and only the one kept for
  // such callers is left), else the next one given back: it goes
  // to the waiting caller whose person holds the fewest (of those alike,
  // the one that asked first), each woken only when a connection is handed
  // to it. A caller whose work nobody waits for any more
  // (core::work_abandoned) passes the connection on and gets PoolError.
  Lease acquire();  // throws PoolError on time-out, SQLite::Exception on open failure
  const std::string& url() const { return url_; }
  SettingsMemo& settings_memo() { return settings_memo_; }
  // The purges begun through this pool, which refuse the writes of requests
  // that resolved their company before (company_purges.hpp).
  CompanyPurges& company_purges() { return company_purges_; }
  // Where tests may hold the work of requests on this pool (pause_points.hpp).
  PausePoints& pause_points() { return pause_points_; }
  // Connections open now (idle, lent or kept by a request), and callers
  // waiting for one: for monitoring and tests.
  std::size_t open_connections();
  std::size_t waiting_callers();

  // The order in which a thread may wait for what the pool hands out, so
  // that no two threads can each hold what the other waits for: a thread
  // that holds a lease on a connection of the pool (one of the pool's, or
  // the writing connection) takes no other connection of the pool, nor the
  // writing connection while its lease holds a write transaction open on
  // another connection. Leases that share the connection held (a request's
  // look-ups) take none. So the holder of the write lock waits for nothing
  // of the pool's, and the writers waiting for it (each holding the
  // connection it reads through) wait for it alone. A breach is logged at
  // ERROR with the thread's stack, and counted: for tests, which fail on
  // any.
  std::uint64_t lease_order_faults() const { return lease_faults_.load(std::memory_order_relaxed); }
  // The log text of the last breach; "" when there was none.
  std::string last_lease_order_fault();
  // Whether the calling thread holds a lease on a connection of the pool.
  bool held_by_this_thread() const;

  // The pool's writing connection, for one write transaction. Writes taken
  // this way run on one connection in turn, whose page cache stays valid
  // from one to the next (a commit on any other connection empties it), so
  // the write lock is held for less time. Callers wait their turn in the
  // order they came, counted among the waiting writers, for at most the
  // busy timeout, then fail as SQLite does ("database is locked"). The
  // connection comes on top of the maximum of the others, which stay free
  // for readers. The next turn goes to the person whose last turn is
  // longest ago, each person's own turns in the order asked.
  Lease acquire_writer();

  // Runs `work` on the writing connection in a savepoint of a write
  // transaction that the writers queued behind it may join: while others
  // wait for the connection, each does its work in turn and the last of them
  // commits for all, so a group of writers waits for the disk once. Returns
  // after that commit; throws the work's own error (its savepoint undone,
  // the others' work kept) or the group's when the transaction as a whole
  // failed. The turn is taken as with acquire_writer(); `work` must not
  // take the writing connection again.
  void write_grouped(const std::function<void(Lease&)>& work);

  // For a long write done as a series of short transactions: called between
  // two of them (no transaction open), it lets the writers that found the
  // database locked take their turn first. Returns when none waits any
  // more, or after `at_most`, whichever comes first.
  void let_waiting_writers_in(std::chrono::milliseconds at_most);
  // Writers waiting for the write lock now: for monitoring and tests.
  std::size_t waiting_writers();
  // Whether new reads wait at the readers' gate now (those of a request that
  // changes the books too, when `for_changes`): for monitoring and tests.
  bool readers_gate_closed(bool for_changes = false);

  // The planner's statistics are taken again (a sampled ANALYZE) by the
  // next connection given back: after a large write, and by the pool itself
  // every few thousand commits, so that plans follow the data as it grows.
  void refresh_statistics_soon() { statistics_due_.store(true, std::memory_order_relaxed); }
  // Told by a writer how many rows (bookings, say) one request wrote: a
  // thousand or more make the statistics due.
  void wrote_rows(std::size_t rows) {
    if (rows >= 1000) refresh_statistics_soon();
  }

  Pool(std::string url, ConnectOptions options, PoolSettings settings);
  ~Pool();

 private:
  friend class Lease;
  friend class RequestLease;
  friend class Connection;
  friend struct ConnectionHooks;
  struct Waiter;
  struct Taking;
  // A connection for the calling thread's person (see acquire).
  std::unique_ptr<Connection> take();
  // The steps of take(). REQUIRES: mutex_ held through `t.lock`, which
  // open_counted() and a returned connection leave unlocked.
  std::unique_ptr<Connection> pop_idle(Taking& t, bool first_in_line);
  std::unique_ptr<Connection> open_counted(Taking& t);
  bool count_room(Taking& t) noexcept;
  std::unique_ptr<Connection> wait_in_line(Taking& t);
  std::unique_ptr<Connection> take_given(Taking& t, Waiter& me);
  void warn_if_slow(const Taking& t) const;
  // The waiter a connection goes to next; null when none waits.
  // REQUIRES: mutex_ held (as for the four below).
  Waiter* next_waiter() noexcept;
  void notify_next() noexcept;
  // Counts `conn` among `person`'s, or among nobody's.
  void lend(Connection& conn, core::PersonKey person) noexcept;
  // Counts one more connection among `person`'s.
  void count(core::PersonKey person) noexcept;
  std::size_t held_by(core::PersonKey person) const noexcept;
  // Whether `person` may be lent one more connection than lent now: while
  // fewer than the maximum are lent, and, for someone who holds none, the
  // one kept for them.
  bool room_for(core::PersonKey person) const noexcept;
  // The most connections that may be open for `person` to open another.
  std::size_t open_limit(core::PersonKey person) const noexcept;
  void unlend(Connection& conn) noexcept;
  void uncount(core::PersonKey person) noexcept;
  // The room of a closed (or never opened) connection goes to the next
  // waiter, who opens one.
  void let_next_open() noexcept;
  Connection* reclaim(const void* request, Connection* conn);
  void give_back(Connection* conn, const void* request) noexcept;
  void hand_over(std::unique_ptr<Connection> conn, std::unique_lock<std::mutex>& lock) noexcept;
  // `conn` goes to the waiting `next`, who leaves the line.
  void give_to(Waiter* next, std::unique_ptr<Connection> conn) noexcept;
  void drop(std::unique_ptr<Connection> conn, std::unique_lock<std::mutex>& lock) noexcept;
  void unpark(const void* request, Connection* conn) noexcept;
  // Busy handler of every connection: waits for the writer to finish.
  bool wait_for_writer(Connection& conn, int attempt);
  // The writer on `conn` committed or rolled back: the waiting ones retry.
  void writer_done(Connection& conn);
  // `conn` waits no longer (it got its turn, gave up or was given back).
  void stop_waiting(Connection& conn) noexcept;
  struct WriterTurn;
  struct WriteGroup;
  // Waits in line for the writing connection (throws as SQLite does after
  // the busy timeout) and opens it when it is not open.
  void take_writer_turn(bool grouped);
  // The turn that comes next; null when none waits. writer_mutex_ held.
  WriterTurn* next_writer() noexcept;
  // Gives the turn to the next in line; writer_mutex_ held.
  void pass_writer_turn() noexcept;
  // `person` takes the turn now; writer_mutex_ held.
  void note_writer_turn(core::PersonKey person) noexcept;
  // The writing connection's last lease ended: the next in line takes it.
  void release_writer(Connection* conn) noexcept;
  // Closes the writing connection when it failed or is old, to be opened
  // again at the next turn; no transaction open on it.
  void recycle_writer(Connection* conn) noexcept;
  // After a commit on `conn` that left `pages` in the log: once it is large,
  // copies it into the database and has the next writer start it again.
  void checkpoint(Connection& conn, const char* schema, int pages);
  // The readers' gate. While a restart of the log is due and readers in
  // flight keep it from running, new reads (a lease taken by a thread that
  // holds none) wait until those have ended and the log was started again,
  // or until log_gate_longest has passed. The reads of a request that
  // changes the books (`changes`) pass, unless such a read kept the last
  // gap from starting the log again. `until`: the end of the request's wait
  // at the gate in all, set at the first look-up that finds it closed, so
  // that a request of many look-ups waits no longer than one; none for a
  // lease outside a request.
  void wait_at_read_gate(bool changes, std::optional<std::chrono::steady_clock::time_point>* until = nullptr);
  // The writers' side of the gap: while the gate is closed and the log has
  // passed half as much again as its limit, a writer waits (until
  // `deadline`, and log_gate_longest at most) for the restart at the gap's
  // end before it adds to the log. A thread holding a read the gap waits
  // for goes on.
  void wait_at_log_ceiling(std::chrono::steady_clock::time_point deadline);
  // The log was started again from the beginning of its file: writers that
  // wait at its ceiling go on.
  void log_started_again();
  void read_begins(Connection* conn);
  // REQUIRES: no statement of `conn` holds a read open. The last read a
  // gap waited for hands the log's restart to the restarting thread, so
  // that the request it serves is answered meanwhile.
  void read_ends(Connection* conn) noexcept;
  struct GapEnd {
    std::uint64_t closing = 0;  // the closing of the gate it ends
    bool strict = false;
    std::chrono::steady_clock::time_point reads_ended;
  };
  // The restart at a gap's end, on the pool's restarting connection, then
  // the gate opened. REQUIRES: gate_mutex_ not held.
  void end_gap(const GapEnd& gap) noexcept;
  // The restarting thread: runs each gap's end handed to it, until the
  // pool goes.
  void run_gap_ends() noexcept;
  // Hands `gap` to the restarting thread, started at the first gap.
  // REQUIRES: gate_mutex_ held; false when no thread could be started.
  bool hand_gap_end(const GapEnd& gap) noexcept;
  void stop_gap_ends() noexcept;
  // Closes the gate on the reads in flight now; false when none is.
  // `strict`: closed on the reads of requests that change the books too.
  bool close_read_gate(bool strict = false);
  // REQUIRES: gate_mutex_ held.
  bool close_read_gate_locked(bool strict);
  // Starts the log again from the beginning of its file, on `conn`, waiting
  // at most `for_writer` for the write lock; true when it did.
  bool restart_log(Connection& conn, std::chrono::steady_clock::duration for_writer) noexcept;
  // The restart itself, in `mode`, on `conn`, which waits at most
  // `wait_left` for the readers and the write lock; SQLite's code.
  // REQUIRES: checkpointing_ taken.
  int run_restart(Connection& conn, const char* schema, int mode, std::chrono::steady_clock::duration wait_left);
  // After a restart tried: checkpointing_ given back, and the writers
  // refused meanwhile let try again.
  void restart_done(bool restarted);
  // Whether a read in flight began before the last restart that failed.
  bool read_outlasts_failed_restart();
  int log_limit_pages(Connection& conn);
  // The lease order (lease_order_faults): about to wait for another
  // connection, or for the writing connection.
  void check_no_lease_held(const char* asked);
  void check_no_write_held();
  void lease_order_fault(const char* asked);

  std::string url_;
  ConnectOptions options_;
  PoolSettings settings_;
  std::mutex mutex_;
  std::deque<std::unique_ptr<Connection>> idle_;
  std::deque<Waiter*> waiting_;
  std::size_t open_ = 0;
  // Connections lent (or kept between look-ups) per person, and in all.
  std::unordered_map<core::PersonKey, std::size_t> held_;
  std::size_t lent_ = 0;
  std::mutex writer_mutex_;
  std::condition_variable writer_cv_;
  std::uint64_t writer_generation_ = 0;
  // Connections whose busy handler has run since their last commit, and
  // callers in line for the writing connection.
  std::size_t waiting_writers_ = 0;
  std::atomic<std::uint64_t> commits_{0};
  std::atomic<bool> statistics_due_{false};
  std::atomic<bool> checkpointing_{false};
  std::atomic<bool> restarting_{false};  // a checkpoint is starting the log again
  std::atomic<int> next_checkpoint_pages_{0};  // log size of the next checkpoint; 0 until the first commit
  // When the last restart of the log failed on the reads in flight (steady
  // clock ticks); 0 when it ran.
  std::atomic<std::chrono::steady_clock::rep> restart_failed_at_{0};
  std::atomic<int> log_limit_pages_{0};  // 0 until the page size is known
  std::atomic<int> log_pages_{0};        // in the log at the last commit
  std::atomic<int> page_bytes_{4096};
  std::mutex gate_mutex_;
  // The restarting thread's work (a gap's end due) and its own connection,
  // which only that thread uses; guarded by gate_mutex_ but the connection.
  std::condition_variable gap_end_cv_;
  std::optional<GapEnd> gap_end_due_;
  bool gap_ends_stopped_ = false;
  std::thread gap_ends_;
  std::unique_ptr<Connection> restart_conn_;
  std::condition_variable gate_cv_;
  std::vector<Connection*> reading_;  // reader connections with a lease now
  std::size_t before_gate_ = 0;       // of those, the ones in use when the gate closed
  bool gate_closed_ = false;
  bool gate_strict_ = false;       // closed on changing requests' reads too
  bool gate_cutting_ = false;      // the reads it waited for have ended: the log is being started again
  std::uint64_t gate_closings_ = 0;  // each closing counted, so that only its own end opens it
  std::chrono::steady_clock::time_point gate_opens_by_{};
  // Turns at the writing connection, in the order asked; guarded by
  // writer_mutex_. Each waiter is woken alone, when the turn is its own.
  std::deque<WriterTurn*> writer_line_;
  bool writer_taken_ = false;
  // The turn each person had last, counted in turns; guarded by writer_mutex_.
  std::unordered_map<core::PersonKey, std::uint64_t> writer_served_;
  std::uint64_t writer_turns_ = 0;
  std::shared_ptr<WriteGroup> writer_group_;  // the group whose transaction is open, if any
  std::unique_ptr<Connection> writer_conn_;   // opened at the first turn; used by the turn's holder only
  SettingsMemo settings_memo_;
  std::atomic<std::uint64_t> lease_faults_{0};
  std::mutex fault_mutex_;
  std::string last_fault_;
  CompanyPurges company_purges_;
  PausePoints pause_points_;
};

using PoolPtr = std::shared_ptr<Pool>;

}  // namespace morvinta::storage
