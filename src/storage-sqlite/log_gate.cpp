#include "storage-sqlite/pool.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "storage-sqlite/pool_internal.hpp"

namespace morvinta::storage {

using namespace pool_detail;

void Pool::wait_at_read_gate(bool changes, std::optional<std::chrono::steady_clock::time_point>* until) {
  // A thread that holds a lease already would wait for itself.
  if (held_by_this_thread()) return;
  std::unique_lock lock(gate_mutex_);
  // A writer's reads are short and the restart waits for them: its write
  // goes on beside the reads in flight.
  if (!gate_closed_ || (changes && !gate_strict_)) return;
  // However the gap goes (the restart at its end included), a read waits
  // at most log_gate_longest, and a request's reads as many as they are no
  // longer in all; one that gives up goes on beside it.
  std::optional<std::chrono::steady_clock::time_point> own;
  auto& deadline = until != nullptr ? *until : own;
  if (!deadline) deadline = std::chrono::steady_clock::now() + settings_.log_gate_longest;
  const auto give_up = *deadline;
  for (;;) {
    if (!gate_closed_ || (changes && !gate_strict_)) return;
    const auto now = std::chrono::steady_clock::now();
    if (!gate_cutting_ && now >= gate_opens_by_) {
      // The reads in flight outlasted the gap: the log waits for its next one.
      core::log::debugf(kPoolTarget, "The reads in flight outlasted the log's gap: new reads go on");
      gate_closed_ = false;
      gate_strict_ = false;
      for (Connection* c : reading_) c->reading_before_gate_ = false;
      before_gate_ = 0;
      gate_cv_.notify_all();
      return;
    }
    if (now >= give_up) {
      core::log::debugf(kPoolTarget, "A read waited its longest at the log's gap: it goes on");
      return;
    }
    // While the reads in flight have ended and the log is started again,
    // only the read's own longest wait counts.
    gate_cv_.wait_until(lock, gate_cutting_ ? give_up : std::min(gate_opens_by_, give_up));
  }
}

void Pool::wait_at_log_ceiling(std::chrono::steady_clock::time_point deadline) {
  const int limit = log_limit_pages_.load(std::memory_order_relaxed);
  const int ceiling = limit + limit / 2;
  if (limit == 0 || log_pages_.load(std::memory_order_relaxed) < ceiling) return;
  std::unique_lock lock(gate_mutex_);
  // A lease of a read the gap waits for would keep the gap from ending.
  const bool holds_awaited_read = std::any_of(t_held.begin(), t_held.end(), [this](const Connection* held) {
    return held->pool_ == this && held->leases_ > 0 && held->reading_before_gate_;
  });
  if (holds_awaited_read) return;
  const auto give_up = std::min(deadline, std::chrono::steady_clock::now() + settings_.log_gate_longest);
  gate_cv_.wait_until(lock, give_up, [&] {
    return !gate_closed_ || log_pages_.load(std::memory_order_relaxed) < ceiling;
  });
}

void Pool::log_started_again() {
  log_pages_.store(0, std::memory_order_relaxed);
  next_checkpoint_pages_.store(kCheckpointPages, std::memory_order_relaxed);
  // Taken, so that a writer between its look at the log and its wait does
  // not miss the news.
  {
    std::lock_guard lock(gate_mutex_);
  }
  gate_cv_.notify_all();
}

bool Pool::read_outlasts_failed_restart() {
  const std::chrono::steady_clock::time_point failed{
      std::chrono::steady_clock::duration(restart_failed_at_.load(std::memory_order_relaxed))};
  if (failed == std::chrono::steady_clock::time_point{}) return false;
  std::lock_guard lock(gate_mutex_);
  return std::any_of(reading_.begin(), reading_.end(), [&](const Connection* c) { return c->read_began_ < failed; });
}

bool Pool::readers_gate_closed(bool for_changes) {
  std::lock_guard lock(gate_mutex_);
  return gate_closed_ && (!for_changes || gate_strict_);
}

void Pool::read_begins(Connection* conn) {
  std::lock_guard lock(gate_mutex_);
  conn->reading_before_gate_ = false;
  conn->read_began_ = std::chrono::steady_clock::now();
  reading_.push_back(conn);
}

void Pool::read_ends(Connection* conn) noexcept {
  GapEnd inline_end;
  {
    std::lock_guard lock(gate_mutex_);
    const auto it = std::find(reading_.begin(), reading_.end(), conn);
    if (it != reading_.end()) reading_.erase(it);
    if (!conn->reading_before_gate_) return;
    conn->reading_before_gate_ = false;
    if (--before_gate_ != 0 || !gate_closed_) return;
    gate_cutting_ = true;
    // The last read that kept the log from starting again has ended, and
    // none has begun since but those of writers: the log is started again
    // now, before the gate opens, on a thread of its own, so that this
    // read's request is answered meanwhile.
    const GapEnd gap{gate_closings_, gate_strict_, std::chrono::steady_clock::now()};
    if (hand_gap_end(gap)) return;
    inline_end = gap;
  }
  end_gap(inline_end);
}

bool Pool::hand_gap_end(const GapEnd& gap) noexcept {
  if (gap_ends_stopped_) return false;
  if (!gap_ends_.joinable()) {
    try {
      gap_ends_ = std::thread([this] { run_gap_ends(); });
    } catch (const std::exception& e) {
      core::log::errorf(kPoolTarget, "No thread to start the log again at its gap's end: {}", e.what());
      return false;
    }
  }
  gap_end_due_ = gap;
  gap_end_cv_.notify_one();
  return true;
}

void Pool::run_gap_ends() noexcept {
  std::unique_lock lock(gate_mutex_);
  for (;;) {
    gap_end_cv_.wait(lock, [&] { return gap_ends_stopped_ || gap_end_due_.has_value(); });
    if (gap_ends_stopped_) return;
    const GapEnd gap = *gap_end_due_;
    gap_end_due_.reset();
    lock.unlock();
    end_gap(gap);
    lock.lock();
  }
}

void Pool::stop_gap_ends() noexcept {
  {
    std::lock_guard lock(gate_mutex_);
    gap_ends_stopped_ = true;
  }
  gap_end_cv_.notify_all();
  if (gap_ends_.joinable()) gap_ends_.join();
  restart_conn_.reset();
}

void Pool::end_gap(const GapEnd& gap) noexcept {
  bool restarted = false;
  try {
    if (restart_conn_ && restart_conn_->broken_) restart_conn_.reset();
    if (!restart_conn_) restart_conn_ = std::make_unique<Connection>(options_, settings_, this);
    restarted = restart_log(*restart_conn_, kGateWriterWait);
  } catch (const std::exception& e) {
    core::log::errorf(kPoolTarget, "The log could not be started again at its gap's end: {}", e.what());
  }
  core::log::debugf(kPoolTarget, "The reads the log's gap waited for have ended: the log {}",
                    restarted ? "started again" : "did not start again, a read that passed the gap still in flight");
  {
    std::lock_guard lock(gate_mutex_);
    gate_cutting_ = false;
    if (gap.closing == gate_closings_) {
      gate_closed_ = false;
      gate_strict_ = false;
      // A read that passed the gap and outlasted the restart's wait (a long
      // read sent as a change) kept the log from starting again: the next
      // gap holds every new read out until the reads in flight have ended.
      if (!restarted && !gap.strict && std::any_of(reading_.begin(), reading_.end(), [&](const Connection* c) {
            return c->read_began_ < gap.reads_ended;
          })) {
        close_read_gate_locked(true);
      }
    }
  }
  gate_cv_.notify_all();
}

bool Pool::close_read_gate(bool strict) {
  std::lock_guard lock(gate_mutex_);
  return close_read_gate_locked(strict);
}

bool Pool::close_read_gate_locked(bool strict) {
  if (gate_closed_) return true;
  if (reading_.empty()) return false;
  for (Connection* c : reading_) c->reading_before_gate_ = true;
  before_gate_ = reading_.size();
  gate_closed_ = true;
  gate_strict_ = strict;
  ++gate_closings_;
  gate_opens_by_ = std::chrono::steady_clock::now() + settings_.log_gate_longest;
  core::log::debugf(kPoolTarget, "The log is past its limit beside {} reads in flight: new reads wait for them{}",
                    before_gate_, strict ? ", those of changing requests too" : "");
  return true;
}
}  // namespace morvinta::storage
