#pragma once
// The pool's settings, and what a request does with the books.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "storage-sqlite/statement_cache.hpp"

namespace morvinta::storage {

struct PoolSettings {
  // Connections lent to people who hold one already; one more is lent only
  // to someone who holds none, so that a newcomer never waits for another's
  // running query to end.
  std::size_t max_connections = 5;
  std::chrono::milliseconds acquire_timeout{30000};
  std::chrono::milliseconds slow_acquire{2000};
  std::chrono::minutes idle_timeout{10};
  std::chrono::minutes max_lifetime{30};
  std::chrono::milliseconds busy_timeout{10000};
  std::size_t statement_cache = default_statement_cache();
  // The log's limit: past it, with readers overlapping so that no restart of
  // the log could run, new readers wait (a while at most) for those in
  // flight to end and the log to be started again from the beginning of its
  // file, which it does not pass again; the file is cut back once no read
  // is in flight. The reads of a request that changes the books pass: a
  // writer never waits for the reads in flight. Writers go on adding to the
  // log while the gap waits for those reads (a second or two, at some 30 MB
  // a second on a fast disk), up to half as much again as the limit, where
  // they wait for the gap's restart (log_gate_longest at most), however slow
  // the reads or the restart's copying: so the limit lies below what the log
  // may reach; a lower one brings the gap, and the readers' waits, about
  // under a flood of small writes alone.
  std::uint64_t log_limit_bytes = 64ull * 1024 * 1024;
  // The longest new readers wait at that gate: a read in flight that
  // outlasts it (a large export) keeps the log from starting again until it
  // ends.
  std::chrono::milliseconds log_gate_longest{4000};
  // Whether each row read by a request that only reads passes the pause
  // point kRequestReadRow (pause_points.hpp): a call per row, so that only
  // a server built for the tests turns it on.
  bool rows_pass_pause_point = false;
};

// What a request does with the books: one that may change them (its method
// says so) passes the readers' gate, as its write cannot wait for the
// readers in flight.
enum class RequestWork { Reads, Changes };
// Only GET, HEAD and OPTIONS leave the books as they were.
inline RequestWork work_of_method(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS" ? RequestWork::Reads : RequestWork::Changes;
}

}  // namespace morvinta::storage
