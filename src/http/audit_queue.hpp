#pragma once
// Audit rows written behind the answer, by one worker in batches (one write
// transaction per batch): the rows of changes whose own write of the row
// failed before the answer (audit_middleware), tried again. The queue is bounded: when it
// is full, posting waits for room, so rows are never dropped; close() writes
// whatever is queued before the process ends. Shared between threads.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "storage-sqlite/pool.hpp"

namespace morvinta::http {

// One recorded request; the acting user is looked up from `session_id` when
// the row is written.
struct AuditEntry {
  std::string session_id;  // empty: no session header
  std::string company_id;
  std::string action;
  std::string entity_type;
  std::string entity_id;
  std::optional<std::string> details;
  std::string timestamp;  // "%Y-%m-%d %H:%M:%S", UTC, when the request was answered
};

class AuditQueue {
 public:
  explicit AuditQueue(storage::PoolPtr pool, std::size_t capacity = 4096);
  ~AuditQueue();  // close()
  AuditQueue(const AuditQueue&) = delete;
  AuditQueue& operator=(const AuditQueue&) = delete;

  // Queues the entry, waiting while the queue is full. After close() the
  // entry is written on the caller's thread.
  void post(AuditEntry entry);
  // Waits until every entry posted so far has been written (or given up).
  void drain();
  // Writes what is queued, then stops the worker. Idempotent.
  void close();

 private:
  void run();
  void write(std::deque<AuditEntry>& batch);

  storage::PoolPtr pool_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<AuditEntry> entries_;
  std::size_t writing_ = 0;  // entries taken by the worker, not yet written
  bool closing_ = false;
  bool stopped_ = false;  // the worker has ended: posts write on their own thread
  std::thread worker_;
};

}  // namespace morvinta::http
