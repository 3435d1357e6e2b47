#include "storage-sqlite/pool.hpp"

#include <algorithm>
#include <exception>
#include <memory>

#include <sqlite3.h>

#include "storage-sqlite/pool_internal.hpp"
#include "storage-sqlite/request_audit.hpp"

namespace morvinta::storage {

using namespace pool_detail;

bool Pool::wait_for_writer(Connection& conn, int attempt) {
  const auto now = std::chrono::steady_clock::now();
  std::unique_lock lock(writer_mutex_);
  if (attempt == 0) {
    conn.busy_since_ = now;
    conn.writer_seen_ = writer_generation_;
    if (!conn.waits_to_write_) {
      conn.waits_to_write_ = true;
      ++waiting_writers_;
    }
  }
  auto give_up = conn.busy_since_ + settings_.busy_timeout;
  // The holder of the writing connection waited in line already: its wait
  // for the lock ends where its wait for the turn would have.
  if (t_turn_deadline && &conn == writer_conn_.get()) give_up = std::min(give_up, *t_turn_deadline);
  const auto stop_waiting = [&] {
    if (conn.waits_to_write_) {
      conn.waits_to_write_ = false;
      --waiting_writers_;
      writer_cv_.notify_all();
    }
    return false;
  };
  if (now >= give_up) return stop_waiting();
  // A commit between the refused attempt and this wait goes unseen: the
  // short bound retries soon anyway.
  // While the log is restarted, the wait lasts until the restart ends.
  writer_cv_.wait_until(lock, restarting_ ? give_up : std::min(give_up, now + std::chrono::milliseconds(2)),
                        [&] { return writer_generation_ != conn.writer_seen_ && !restarting_; });
  conn.writer_seen_ = writer_generation_;
  // The deadline holds however late this thread woke.
  if (std::chrono::steady_clock::now() >= give_up) return stop_waiting();
  return true;
}

void Pool::writer_done(Connection& conn) {
  // The turn's next transaction waits afresh (only the holder of the turn
  // has a deadline, and only it changes the writing connection).
  if (t_turn_deadline && &conn == writer_conn_.get()) t_turn_deadline.reset();
  {
    std::lock_guard lock(writer_mutex_);
    ++writer_generation_;
    if (conn.waits_to_write_) {
      conn.waits_to_write_ = false;
      --waiting_writers_;
    }
  }
  writer_cv_.notify_all();
}

struct Pool::WriterTurn {
  std::condition_variable cv;
  bool granted = false;
  bool grouped = false;
  core::PersonKey person = 0;
};

// Guarded by writer_mutex_, but for `members` and `started`, which only
// the holder of the turn touches.
struct Pool::WriteGroup {
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;  // why the transaction failed, for every member
  std::size_t members = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

void Pool::take_writer_turn(bool grouped) {
  check_no_write_held();
  const auto deadline = std::chrono::steady_clock::now() + settings_.busy_timeout;
  // Past its ceiling in a gap, the log waits for the gap's restart before
  // it grows further, however slow the reads or the restart's copying.
  wait_at_log_ceiling(deadline);
  const core::PersonKey person = core::current_person();
  std::unique_lock lock(writer_mutex_);
  if (!writer_taken_ && writer_line_.empty()) {
    writer_taken_ = true;
    note_writer_turn(person);
  } else {
    WriterTurn me;
    me.grouped = grouped;
    me.person = person;
    writer_line_.push_back(&me);
    ++waiting_writers_;
    const bool granted = me.cv.wait_until(lock, deadline, [&] { return me.granted; });
    --waiting_writers_;
    writer_cv_.notify_all();  // a long write may be waiting for the count to fall
    if (!granted) {
      writer_line_.erase(std::find(writer_line_.begin(), writer_line_.end(), &me));
      throw SQLite::Exception("database is locked", SQLITE_BUSY);
    }
  }
  lock.unlock();
  if (!writer_conn_) {
    try {
      writer_conn_ = std::make_unique<Connection>(options_, settings_, this);
      writer_conn_->is_writer_ = true;
    } catch (...) {
      lock.lock();
      pass_writer_turn();
      throw;
    }
  }
  t_turn_deadline = deadline;
}

Pool::WriterTurn* Pool::next_writer() noexcept {
  WriterTurn* next = nullptr;
  std::uint64_t longest_ago = 0;
  for (WriterTurn* turn : writer_line_) {
    const auto it = writer_served_.find(turn->person);
    const std::uint64_t last = it == writer_served_.end() ? 0 : it->second;
    if (next == nullptr || last < longest_ago) {
      next = turn;
      longest_ago = last;
      if (last == 0) break;
    }
  }
  return next;
}

void Pool::note_writer_turn(core::PersonKey person) noexcept {
  // Only the order matters: forgetting everyone now and then costs nothing.
  if (writer_served_.size() >= 4096) writer_served_.clear();
  writer_served_[person] = ++writer_turns_;
}

void Pool::pass_writer_turn() noexcept {
  WriterTurn* next = next_writer();
  if (next == nullptr) {
    writer_taken_ = false;
    return;
  }
  writer_line_.erase(std::find(writer_line_.begin(), writer_line_.end(), next));
  note_writer_turn(next->person);
  next->granted = true;
  next->cv.notify_one();  // under the mutex: the waiter cannot be gone before it
}

Lease Pool::acquire_writer() {
  take_writer_turn(false);
  writer_conn_->leases_ = 1;
  return Lease(shared_from_this(), writer_conn_.get(), &kWriterLease);
}

void Pool::recycle_writer(Connection* conn) noexcept {
  if (conn->broken_ || fatal_code(sqlite3_errcode(conn->db_.getHandle())) ||
      std::chrono::steady_clock::now() - conn->created >= settings_.max_lifetime) {
    writer_conn_.reset();  // opened again for the next turn
  } else {
    conn->last_used = std::chrono::steady_clock::now();
  }
}

void Pool::release_writer(Connection* conn) noexcept {
  t_turn_deadline.reset();
  if (conn != nullptr) recycle_writer(conn);
  std::lock_guard lock(writer_mutex_);
  pass_writer_turn();
}

void Pool::write_grouped(const std::function<void(Lease&)>& work) {
  take_writer_turn(true);
  Connection& conn = *writer_conn_;
  sqlite3* db = conn.db_.getHandle();
  std::shared_ptr<WriteGroup> group = writer_group_;  // only the holder of the turn changes it
  if (!group) {
    try {
      conn.db_.exec("BEGIN IMMEDIATE");
    } catch (...) {
      std::lock_guard lock(writer_mutex_);
      pass_writer_turn();
      throw;
    }
    group = std::make_shared<WriteGroup>();
    writer_group_ = group;
  }
  std::exception_ptr own_error;
  try {
    conn.db_.exec("SAVEPOINT grouped_write");
    {
      conn.leases_ = 1;
      Lease lease(shared_from_this(), &conn, &kGroupLease);
      work(lease);
      // The request's audit row stands or falls with this writer's part.
      append_request_audit(lease);
    }
    conn.db_.exec("RELEASE grouped_write");
    ++group->members;
  } catch (...) {
    own_error = std::current_exception();
    request_audit_ended(&conn, false);
    conn.reset_statements();
    // Only this writer's part is undone, unless SQLite ended the whole
    // transaction (a full disk, an I/O error) or the savepoint cannot be
    // found again: then the group failed.
    if (sqlite3_get_autocommit(db) == 0 &&
        sqlite3_exec(db, "ROLLBACK TO grouped_write; RELEASE grouped_write", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (sqlite3_get_autocommit(db) != 0) group->error = own_error;
  }
  std::unique_lock lock(writer_mutex_);
  const bool open = !group->error;
  const WriterTurn* next = next_writer();
  if (open && next != nullptr && next->grouped && group->members < kGroupMost &&
      std::chrono::steady_clock::now() - group->started < kGroupLongest) {
    pass_writer_turn();  // the next one goes on in the same transaction
    if (own_error) std::rethrow_exception(own_error);
    t_turn_deadline.reset();
    group->cv.wait(lock, [&] { return group->done; });
    request_audit_ended(&conn, !group->error);
    if (group->error) std::rethrow_exception(group->error);
    return;
  }
  lock.unlock();
  if (open) {
    try {
      conn.db_.exec("COMMIT");
    } catch (...) {
      group->error = std::current_exception();
      if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  request_audit_ended(&conn, !group->error);
  t_turn_deadline.reset();
  recycle_writer(&conn);
  lock.lock();
  group->done = true;
  writer_group_.reset();
  group->cv.notify_all();
  pass_writer_turn();
  lock.unlock();
  if (own_error) std::rethrow_exception(own_error);
  if (group->error) std::rethrow_exception(group->error);
}

void Pool::stop_waiting(Connection& conn) noexcept {
  {
    std::lock_guard lock(writer_mutex_);
    if (!conn.waits_to_write_) return;
    conn.waits_to_write_ = false;
    --waiting_writers_;
  }
  writer_cv_.notify_all();
}

void Pool::let_waiting_writers_in(std::chrono::milliseconds at_most) {
  std::unique_lock lock(writer_mutex_);
  writer_cv_.wait_for(lock, at_most, [&] { return waiting_writers_ == 0; });
}

std::size_t Pool::waiting_writers() {
  std::lock_guard lock(writer_mutex_);
  return waiting_writers_;
}
}  // namespace morvinta::storage
