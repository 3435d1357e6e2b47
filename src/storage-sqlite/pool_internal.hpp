#pragma once
// What the pool's own files share: the thread's request scope and held
// leases, the marks of the writing connection's leases, the log's tuning,
// and the hooks SQLite calls on each connection. Not for use outside the
// pool's files.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

namespace morvinta::storage {

class Connection;
class RequestLease;

namespace pool_detail {

inline constexpr std::string_view kSqlTarget = "morvinta_storage_sqlite::query";
inline constexpr std::string_view kPoolTarget = "morvinta_storage_sqlite::pool";

// The request scope of this thread, if any, and whether it only reads.
extern thread_local RequestLease* t_request;
extern thread_local bool t_request_reads;

// The connections this thread holds a lease on, for the lease order.
extern thread_local std::vector<Connection*> t_held;
void note_held(Connection* conn);
void note_released(Connection* conn) noexcept;

// This thread's stack, one frame a line, for the log of a breach.
std::string stack_text();

// While this thread holds the turn at the writing connection: the end of
// the busy timeout that began when it asked for the turn. The wait in line
// and the wait for the write lock at the turn's first transaction share it,
// so a writer waits at most the busy timeout in all.
extern thread_local std::optional<std::chrono::steady_clock::time_point> t_turn_deadline;

// Mark a lease on the pool's writing connection: for one write
// transaction, and for one writer's part of a grouped one.
extern const char kWriterLease;
extern const char kGroupLease;

// A group of writers sharing one transaction commits after this many, or
// once it has been open this long, even while others wait.
inline constexpr std::size_t kGroupMost = 64;
inline constexpr auto kGroupLongest = std::chrono::milliseconds(20);

// How long a request's connection, given back between its look-ups, stays
// its own while another caller waits: long enough for the next look-up of
// a request at work, short enough that a request busy elsewhere (an outside
// service, a long computation) does not keep a connection from others.
inline constexpr auto kKeepForRequest = std::chrono::milliseconds(2);

// SQLite's own default: a checkpoint once the log holds this many pages
// (installing a log hook replaces SQLite's automatic checkpoint).
inline constexpr int kCheckpointPages = 1000;
// How long a checkpoint may keep other writers out while it waits for the
// readers of the log to finish, so that the log starts again from its
// beginning: this much per kCheckpointPages in the log, as a longer log
// costs every commit more, up to kRestartWaitMost. A reader that takes
// longer (a large report) is not waited for: the log is tried again once it
// has grown by another kCheckpointPages.
inline constexpr auto kRestartWait = std::chrono::milliseconds(5);
inline constexpr auto kRestartWaitMost = std::chrono::milliseconds(50);
// A log file past this many pages (left long by readers that kept the log
// from starting again), or past the log's limit when that is less, is cut
// back at its next restart.
inline constexpr int kCutPages = 2 * kCheckpointPages;
// How long the restart at the gate waits for a writer's commit to end, and
// for the reads that passed the gate (those of writing requests, short) to
// end.
inline constexpr auto kGateWriterWait = std::chrono::milliseconds(200);

// Commits after which the planner's statistics are taken again.
inline constexpr std::uint64_t kCommitsPerStatistics = 2000;

// A sampled ANALYZE of every table on `db`, outside any transaction.
void refresh_statistics(SQLite::Database& db) noexcept;

// Failures after which a connection is not trusted again.
bool fatal_code(int code);

// What a caller gets whose work nobody waits for any more.
inline constexpr const char* kAbandoned = "the request's client has gone";

}  // namespace pool_detail

// The hooks SQLite calls on each connection.
struct ConnectionHooks {
  // Busy handler of a log restart: polls until it has waited `left` in
  // all. Only its waits count: the restart's own copying and syncing
  // between them, which a slow disk makes long, leave the readers their time.
  static int restart_busy(void* left, int);
  // Statement timing, and each row read: a request that only reads passes
  // the tests' point there.
  static int traced(unsigned type, void* p, void* statement, void* x);
  static int busy(void* p, int attempt);
  static void settings_changed(Connection& conn);
  // After a commit, with the write lock released.
  static int committed(void* p, sqlite3* db, const char* name, int pages);
  static void rolled_back(void* p);
  static void row_changed(void* p, int, const char*, const char* table, sqlite3_int64);
};

}  // namespace morvinta::storage
