#include "storage-sqlite/pool.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/log.hpp"
#include "storage-sqlite/pool_internal.hpp"

namespace morvinta::storage {

using namespace pool_detail;

// A caller waiting for a connection: woken only when one is handed to it,
// when it may open one, or (first in line) when a request's kept connection
// may be taken.
struct Pool::Waiter {
  std::condition_variable cv;
  std::unique_ptr<Connection> conn;
  bool may_open = false;
  core::PersonKey person = 0;
};

Pool::Waiter* Pool::next_waiter() noexcept {
  Waiter* next = nullptr;
  std::size_t fewest = 0;
  for (Waiter* w : waiting_) {
    const std::size_t held = held_by(w->person);
    if (next == nullptr || held < fewest) {
      next = w;
      fewest = held;
      if (held == 0) break;
    }
  }
  return next;
}

void Pool::notify_next() noexcept {
  if (Waiter* next = next_waiter()) next->cv.notify_one();
}

void Pool::lend(Connection& conn, core::PersonKey person) noexcept {
  unlend(conn);
  conn.lent_to_ = person;
  conn.lent_ = true;
  count(person);
}

void Pool::count(core::PersonKey person) noexcept {
  ++held_[person];
  ++lent_;
}

std::size_t Pool::held_by(core::PersonKey person) const noexcept {
  const auto it = held_.find(person);
  return it == held_.end() ? 0 : it->second;
}

bool Pool::room_for(core::PersonKey person) const noexcept {
  return lent_ < settings_.max_connections + (held_by(person) == 0 ? 1 : 0);
}

std::size_t Pool::open_limit(core::PersonKey person) const noexcept {
  return settings_.max_connections + (held_by(person) == 0 ? 1 : 0);
}

void Pool::unlend(Connection& conn) noexcept {
  if (!conn.lent_) return;
  conn.lent_ = false;
  uncount(conn.lent_to_);
}

void Pool::uncount(core::PersonKey person) noexcept {
  const auto it = held_.find(person);
  if (it == held_.end()) return;
  --lent_;
  if (--it->second == 0) held_.erase(it);
}

void Pool::let_next_open() noexcept {
  Waiter* next = next_waiter();
  if (next == nullptr || !room_for(next->person)) return;
  // An idle connection nobody could take before (the one kept for those who
  // hold none, say) goes to the waiter instead of a new one.
  const auto idle = std::find_if(idle_.begin(), idle_.end(), [](const auto& c) { return c->parked_for_ == nullptr; });
  if (idle != idle_.end()) {
    auto conn = std::move(*idle);
    idle_.erase(idle);
    give_to(next, std::move(conn));
    return;
  }
  if (open_ >= open_limit(next->person)) return;
  waiting_.erase(std::find(waiting_.begin(), waiting_.end(), next));
  next->may_open = true;
  ++open_;
  count(next->person);
  next->cv.notify_one();
  notify_next();
}

Pool::Pool(std::string url, ConnectOptions options, PoolSettings settings)
    : url_(std::move(url)), options_(std::move(options)), settings_(settings) {}

Pool::~Pool() {
  stop_gap_ends();
  writer_conn_.reset();
  idle_.clear();  // before the writer signal their hooks use
}

std::shared_ptr<Pool> Pool::connect(std::string_view url, PoolSettings settings) {
  auto pool = std::make_shared<Pool>(std::string(url), parse_database_url(url), settings);
  {
    auto lease = pool->acquire();
    pool->log_limit_pages(lease.connection());
  }
  return pool;
}

std::size_t Pool::open_connections() {
  std::lock_guard lock(mutex_);
  return open_;
}

std::size_t Pool::waiting_callers() {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

Lease Pool::acquire() {
  RequestLease* request = t_request;
  if (request == nullptr || &request->pool_ != this) {
    check_no_lease_held("a connection");
    wait_at_read_gate(false);
    auto conn = take();
    read_begins(conn.get());
    return Lease(shared_from_this(), std::move(conn));
  }
  // conn_ is set only while a lease of this request is alive: the
  // connection is this thread's alone.
  if (Connection* in_use = request->conn_) {
    if (sqlite3_get_autocommit(in_use->db().getHandle()) == 0) {
      // Inside the request's open transaction a look-up that asks the pool
      // reads what is committed, on a connection of its own; a look-up
      // meant to see the transaction takes the caller's Lease&. Waiting for
      // that connection breaks the lease order.
      check_no_lease_held("a second connection inside its open transaction");
      auto second = take();
      read_begins(second.get());
      return Lease(shared_from_this(), std::move(second));
    }
    ++in_use->leases_;
    return Lease(shared_from_this(), in_use, request);
  }
  check_no_lease_held("a connection");
  wait_at_read_gate(request->work_ == RequestWork::Changes, &request->reads_wait_until_);
  Connection* conn = reclaim(request, nullptr);
  if (conn == nullptr) {
    conn = take().release();
    conn->parked_for_ = request;  // lent, so no other thread looks at it
  }
  read_begins(conn);
  conn->leases_ = 1;
  request->conn_ = conn;
  return Lease(shared_from_this(), conn, request);
}

// One caller's taking of a connection, from its first look to its end.
struct Pool::Taking {
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point deadline;
  core::PersonKey person = 0;
  std::unique_lock<std::mutex> lock;
  std::vector<std::unique_ptr<Connection>> expired;  // closed outside the lock
};

void Pool::warn_if_slow(const Taking& t) const {
  const auto waited = std::chrono::steady_clock::now() - t.start;
  if (waited > settings_.slow_acquire) {
    core::log::warnf("morvinta_storage_sqlite::pool", "slow acquire: {}ms",
                     std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
  }
}

// An idle connection: one nobody keeps first, else one a request has kept
// for longer than its grace. Too old ones are closed on the way.
std::unique_ptr<Connection> Pool::pop_idle(Taking& t, bool first_in_line) {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = idle_.begin(); it != idle_.end();) {
    auto& c = *it;
    if (c->parked_for_ == nullptr &&
        (now - c->last_used >= settings_.idle_timeout || now - c->created >= settings_.max_lifetime)) {
      t.expired.push_back(std::move(c));
      it = idle_.erase(it);
      --open_;
      continue;
    }
    ++it;
  }
  // A kept connection changes hands without one more being lent.
  auto pick = idle_.end();
  if (room_for(t.person)) {
    pick = std::find_if(idle_.begin(), idle_.end(), [](const auto& c) { return c->parked_for_ == nullptr; });
  }
  if (pick == idle_.end() && first_in_line) {
    pick = std::find_if(idle_.begin(), idle_.end(), [&](const auto& c) {
      return c->parked_for_ != nullptr && now - c->parked_at_ >= kKeepForRequest;
    });
  }
  if (pick == idle_.end()) return nullptr;
  auto conn = std::move(*pick);
  idle_.erase(pick);
  conn->parked_for_ = nullptr;
  lend(*conn, t.person);
  return conn;
}

// Opens a connection in room already counted for the taker.
std::unique_ptr<Connection> Pool::open_counted(Taking& t) {
  t.lock.unlock();
  t.expired.clear();
  try {
    auto conn = std::make_unique<Connection>(options_, settings_, this);
    conn->lent_to_ = t.person;
    conn->lent_ = true;
    warn_if_slow(t);
    return conn;
  } catch (...) {
    t.lock.lock();
    --open_;
    uncount(t.person);
    let_next_open();
    throw;
  }
}

// Counts room for one more connection of the taker, when there is.
bool Pool::count_room(Taking& t) noexcept {
  if (open_ >= open_limit(t.person) || !room_for(t.person)) return false;
  ++open_;
  count(t.person);
  return true;
}

std::unique_ptr<Connection> Pool::take() {
  Taking t;
  t.start = std::chrono::steady_clock::now();
  t.deadline = t.start + settings_.acquire_timeout;
  t.person = core::current_person();
  t.lock = std::unique_lock(mutex_);
  if (waiting_.empty()) {
    if (auto conn = pop_idle(t, true)) {
      t.lock.unlock();
      return conn;
    }
    if (count_room(t)) return open_counted(t);
  }
  // Nobody waits for a connection whose work was given up.
  if (core::work_abandoned()) throw PoolError(kAbandoned);
  return wait_in_line(t);
}

std::unique_ptr<Connection> Pool::wait_in_line(Taking& t) {
  Waiter me;
  me.person = t.person;
  waiting_.push_back(&me);
  const auto leave_line = [&] {
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &me));
    notify_next();
  };
  for (;;) {
    if (me.conn || me.may_open) return take_given(t, me);
    const bool first = next_waiter() == &me;
    if (first) {
      if (auto conn = pop_idle(t, true)) {
        leave_line();
        t.lock.unlock();
        warn_if_slow(t);
        return conn;
      }
      if (count_room(t)) {  // room left by a closed connection
        leave_line();
        return open_counted(t);
      }
    }
    auto wake = t.deadline;
    if (first) {
      for (const auto& c : idle_) {
        if (c->parked_for_ != nullptr) wake = std::min(wake, c->parked_at_ + kKeepForRequest);
      }
    }
    if (!t.expired.empty()) {
      t.lock.unlock();
      t.expired.clear();
      t.lock.lock();
      continue;
    }
    me.cv.wait_until(t.lock, wake);
    if (!me.conn && !me.may_open && std::chrono::steady_clock::now() >= t.deadline) {
      leave_line();
      throw PoolError("pool timed out while waiting for an open connection");
    }
  }
}

// What was handed to the waiter `me` (a connection, or room to open one),
// passed on when nobody waits for its work any more.
std::unique_ptr<Connection> Pool::take_given(Taking& t, Waiter& me) {
  if (me.conn) {
    if (core::work_abandoned()) {
      hand_over(std::move(me.conn), t.lock);
      throw PoolError(kAbandoned);
    }
    t.lock.unlock();
    warn_if_slow(t);
    return std::move(me.conn);
  }
  if (core::work_abandoned()) {
    --open_;
    uncount(t.person);
    let_next_open();
    throw PoolError(kAbandoned);
  }
  return open_counted(t);
}

void Pool::hand_over(std::unique_ptr<Connection> conn, std::unique_lock<std::mutex>&) noexcept {
  conn->parked_for_ = nullptr;
  unlend(*conn);
  Waiter* next = next_waiter();
  if (next == nullptr || !room_for(next->person)) {
    idle_.push_back(std::move(conn));
    return;
  }
  give_to(next, std::move(conn));
}

void Pool::give_to(Waiter* next, std::unique_ptr<Connection> conn) noexcept {
  waiting_.erase(std::find(waiting_.begin(), waiting_.end(), next));
  lend(*conn, next->person);
  next->conn = std::move(conn);
  next->cv.notify_one();
  notify_next();  // the new next watches kept connections
}

void Pool::drop(std::unique_ptr<Connection> conn, std::unique_lock<std::mutex>& lock) noexcept {
  unlend(*conn);
  --open_;
  let_next_open();
  lock.unlock();
  conn.reset();
  lock.lock();
}

void Pool::give_back(Connection* raw, const void*) noexcept {
  std::unique_ptr<Connection> conn(raw);
  const auto now = std::chrono::steady_clock::now();
  // The request that keeps the connection, while its scope lives.
  auto* request = static_cast<RequestLease*>(const_cast<void*>(conn->parked_for_));
  if (request != nullptr) request->conn_ = nullptr;
  std::unique_lock lock(mutex_);
  conn->last_used = now;
  if (conn->broken_ || now - conn->created >= settings_.max_lifetime) {
    drop(std::move(conn), lock);
    return;
  }
  if (request != nullptr) {
    // Kept for the request's next look-up; the first waiter may take it
    // once the grace has passed.
    conn->parked_at_ = now;
    idle_.push_back(std::move(conn));
    notify_next();
    return;
  }
  hand_over(std::move(conn), lock);
}

// The connection `request` keeps, unless the pool has given it to another.
Connection* Pool::reclaim(const void* request, Connection*) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(idle_.begin(), idle_.end(), [&](const auto& c) { return c->parked_for_ == request; });
  if (it == idle_.end()) return nullptr;
  Connection* kept = it->release();
  idle_.erase(it);
  lend(*kept, core::current_person());  // the request may have learnt its person meanwhile
  return kept;
}

void Pool::unpark(const void* request, Connection*) noexcept {
  std::unique_lock lock(mutex_);
  const auto it = std::find_if(idle_.begin(), idle_.end(), [&](const auto& c) { return c->parked_for_ == request; });
  if (it == idle_.end()) return;
  auto owned = std::move(*it);
  idle_.erase(it);
  hand_over(std::move(owned), lock);
}

bool Pool::held_by_this_thread() const {
  return std::any_of(t_held.begin(), t_held.end(),
                     [this](const Connection* held) { return held->pool_ == this && held->leases_ > 0; });
}

void Pool::check_no_lease_held(const char* asked) {
  for (const Connection* held : t_held) {
    if (held->pool_ == this && held->leases_ > 0) return lease_order_fault(asked);
  }
}

void Pool::check_no_write_held() {
  for (Connection* held : t_held) {
    if (held->pool_ != this || held->leases_ == 0) continue;
    if (held->is_writer_ || sqlite3_txn_state(held->db_.getHandle(), nullptr) == SQLITE_TXN_WRITE) {
      return lease_order_fault("the writing connection while it holds a write transaction");
    }
  }
}

void Pool::lease_order_fault(const char* asked) {
  lease_faults_.fetch_add(1, std::memory_order_relaxed);
  const std::string text = fmt::format("lease order broken: a thread holding {} connection(s) of the pool asked for {}",
                                       t_held.size(), asked) +
                           stack_text();
  core::log::error("morvinta_storage_sqlite::pool", text);
  std::lock_guard lock(fault_mutex_);
  last_fault_ = text;
}

std::string Pool::last_lease_order_fault() {
  std::lock_guard lock(fault_mutex_);
  return last_fault_;
}

RequestLease::RequestLease(Pool& pool, RequestWork work,
                           std::optional<std::chrono::steady_clock::time_point> reads_wait_until)
    : pool_(pool), work_(work), previous_(t_request), reads_wait_until_(reads_wait_until) {
  t_request = this;
  t_request_reads = work == RequestWork::Reads;
}

RequestLease::~RequestLease() {
  t_request = previous_;
  t_request_reads = previous_ != nullptr && previous_->work_ == RequestWork::Reads;
  // A lease that outlives the scope gives its connection back as any other.
  if (conn_ != nullptr) conn_->parked_for_ = nullptr;
  pool_.unpark(this, nullptr);
}
}  // namespace morvinta::storage
