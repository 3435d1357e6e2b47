/*
 * Callers put entries in a deque and a single worker thread moves them out in batches and writes
 * each batch with the mutex released. One mutex and one condition variable serve posters, drain
 * and the worker, so every state change wakes all of them and each rechecks its own condition.
 * Closing lets the worker empty the deque first; only then do posts write for themselves.
 */
#include "http/audit_queue.hpp"

#include <chrono>
#include <vector>

#include "core/log.hpp"
#include "storage-sqlite/request_audit.hpp"

namespace morvinta::http {

namespace {

constexpr const char* kTarget = "morvinta::audit";
constexpr std::size_t kBatch = 512;
// A batch whose transaction cannot be had (the database locked for longer
// than the busy wait, the pool exhausted) is tried again this often before
// it is given up with an error in the log.
constexpr int kAttempts = 5;

}  // namespace

AuditQueue::AuditQueue(storage::PoolPtr pool, std::size_t capacity)
    : pool_(std::move(pool)), capacity_(std::max<std::size_t>(1, capacity)) {
  // Started in the body, once every member that run() reads is initialised.
  worker_ = std::thread([this] { run(); });
}

AuditQueue::~AuditQueue() { close(); }

void AuditQueue::post(AuditEntry entry) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return closing_ || entries_.size() < capacity_; });
  if (stopped_) {
    // Released first, since the write may sleep between attempts and would hold up other threads.
    lock.unlock();
    std::deque<AuditEntry> alone;
    alone.push_back(std::move(entry));
    write(alone);
    return;
  }
  // While closing, an entry may exceed the capacity; the worker still takes it, as it stops only
  // on finding the deque empty under this mutex.
  entries_.push_back(std::move(entry));
  changed_.notify_all();
}

void AuditQueue::drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return entries_.empty() && writing_ == 0; });
}

void AuditQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void AuditQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !entries_.empty(); });
    if (entries_.empty()) {  // closing, and everything written
      stopped_ = true;
      return;
    }
    std::deque<AuditEntry> batch;
    while (!entries_.empty() && batch.size() < kBatch) {
      batch.push_back(std::move(entries_.front()));
      entries_.pop_front();
    }
    // Keeps drain() waiting while the batch is in neither the deque nor the database.
    writing_ = batch.size();
    changed_.notify_all();  // room for waiting posters
    lock.unlock();
    write(batch);
    lock.lock();
    writing_ = 0;
    changed_.notify_all();
  }
}

void AuditQueue::write(std::deque<AuditEntry>& batch) {
  for (int attempt = 1;; ++attempt) {
    try {
      auto lease = pool_->acquire_writer();
      std::vector<storage::AuditRow> rows;
      rows.reserve(batch.size());
      for (const auto& e : batch) {
        rows.push_back(storage::AuditRow{e.company_id, storage::audit_actor(lease, e.session_id), e.action, e.entity_type,
                                         e.entity_id, e.details, e.timestamp});
      }
      storage::append_audit_rows(lease, rows);
      return;
    } catch (const std::exception& e) {
      if (attempt >= kAttempts) {
        core::log::errorf(kTarget, "{} audit rows could not be written: {}", batch.size(), e.what());
        return;
      }
      core::log::warnf(kTarget, "writing {} audit rows failed (attempt {}), trying again: {}", batch.size(), attempt,
                       e.what());
      // Waits 200, 400, 600 and 800 ms, two seconds in all, before the fifth and last attempt.
      std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    }
  }
}

}  // namespace morvinta::http
