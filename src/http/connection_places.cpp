#include "http/connection_places.hpp"

#include <algorithm>
#include <atomic>

namespace morvinta::http {

namespace {

// Receiving connections compared for speed, from the oldest on: bounded, so
// that finding room stays cheap however many connections there are. The
// oldest are the ones that have had the longest to finish.
constexpr std::size_t kCompared = 16;

// A connection accepted this recently may have its request on the way, or
// already waiting to be read on a busy server: it gives way to a receiving
// connection that trickles (below the rate a body must keep up), and goes
// first only when no such one is left.
constexpr auto kFreshWait = std::chrono::seconds(1);
constexpr double kTrickleRate = 1024;  // bytes a second

}  // namespace

ConnectionPlaces::Limits ConnectionPlaces::for_descriptors(unsigned long descriptor_limit) {
  const unsigned long margin = std::max(64ul, descriptor_limit / 8);
  const unsigned long places =
      descriptor_limit > 2 * margin ? descriptor_limit - margin : descriptor_limit / 2;
  Limits limits;
  limits.connections = static_cast<std::size_t>(std::clamp(places, 32ul, 100000ul));
  limits.reserved = std::max<std::size_t>(16, limits.connections / 8);
  // An office behind one router, or a reverse proxy that brings everyone's
  // requests: one address is not cut short below a proxy's connections.
  limits.per_address = std::max(kProxyConnections, limits.connections / 8);
  return limits;
}

bool ConnectionPlaces::proxy_fits(const Limits& limits) {
  // Its connections between requests wait for a first byte, outside the reserve.
  return limits.per_address >= kProxyConnections && limits.connections > limits.reserved &&
         limits.connections - limits.reserved >= kProxyConnections;
}

unsigned long ConnectionPlaces::descriptors_for_proxy() {
  unsigned long limit = kProxyConnections;
  while (!proxy_fits(for_descriptors(limit))) ++limit;
  return limit;
}

ConnectionPlaces::ConnectionPlaces(Limits limits)
    : connections_(std::max<std::size_t>(1, limits.connections)),
      overflow_(std::max<std::size_t>(1, std::min(limits.reserved, limits.connections) / 2)),
      not_whole_limit_(limits.connections > limits.reserved ? limits.connections - limits.reserved : 1),
      per_address_(std::max<std::size_t>(1, limits.per_address)),
      unfinished_bytes_(limits.unfinished_bytes),
      connection_bytes_(limits.connection_bytes),
      body_limit_(limits.body_bytes),
      room_limit_(limits.room_bytes) {}

ConnectionPlaces::Ticket ConnectionPlaces::arrive(const std::string& address, std::weak_ptr<PlacedConnection> who,
                                                  Received received, Clock::time_point now, Victims& victims,
                                                  bool room_made, bool spare_fresh) {
  std::lock_guard lock(mutex_);
  if (const auto mine = addresses_.find(address);
      mine != addresses_.end() && mine->second.connections >= per_address_) {
    const Ticket victim = choose(&mine->second, now, spare_fresh);
    // Every one of the address's connections is being served: only one made
    // to leave makes room (a reverse proxy's address, say, all of whose
    // connections hold sign-ins that wait).
    if (victim == 0 && !room_made) return 0;
    if (victim != 0) victims.push_back(remove(victim));
  }
  if (taken() >= connections_ || not_whole() >= not_whole_limit_) {
    // Only a place in all can be made by shedding a waiter elsewhere.
    const Ticket victim = choose(nullptr, now, spare_fresh && taken() >= connections_);
    if (victim != 0) {
      victims.push_back(remove(victim));
    } else if (taken() >= connections_ + (room_made ? overflow_ : 0)) {
      return 0;
    }
  }
  const Ticket ticket = ++last_ticket_;
  auto& member = members_[ticket];
  member.address = address;
  member.who = std::move(who);
  member.received = std::move(received);
  ++addresses_[address].connections;
  enter_stage(ticket, member, Stage::Waiting, now);
  count_held(ticket, member, now);
  // Its own cost may take it past the bound: the largest unfinished ones go.
  if (!keep_within_bound(ticket, victims)) return 0;
  return ticket;
}

bool ConnectionPlaces::move(Ticket ticket, Stage stage, Clock::time_point now, Victims& victims) {
  std::lock_guard lock(mutex_);
  const auto found = members_.find(ticket);
  if (found == members_.end()) return false;
  Member& member = found->second;
  if (member.stage == stage) return true;
  leave_stage(member);
  if (stage == Stage::Served || stage == Stage::Unread || stage == Stage::Waiting) {
    // Arrived whole, or a new request begins: what the last one held is over.
    forget_held(member);
    forget_body(member);
    forget_room(member);
    member.held = 0;
    member.held_head = true;
  } else if (stage == Stage::Heard) {
    member.held_head = false;
  }
  if (stage == Stage::Waiting && not_whole() >= not_whole_limit_) {
    const Ticket victim = choose(nullptr, now);
    if (victim != 0) victims.push_back(remove(victim));
  }
  enter_stage(ticket, member, stage, now);
  count_held(ticket, member, now);
  return keep_within_bound(ticket, victims);
}

void ConnectionPlaces::hold_file(Ticket ticket, bool holding) {
  std::lock_guard lock(mutex_);
  const auto found = members_.find(ticket);
  if (found == members_.end() || found->second.file == holding) return;
  found->second.file = holding;
  holding ? ++files_ : --files_;
}

bool ConnectionPlaces::hold_bytes(Ticket ticket, std::uint64_t bytes, bool head, Victims& victims) {
  std::lock_guard lock(mutex_);
  const auto found = members_.find(ticket);
  if (found == members_.end()) return false;
  Member& member = found->second;
  member.held = bytes;
  member.held_head = head;
  count_held(ticket, member, Clock::now());
  return keep_within_bound(ticket, victims);
}

void ConnectionPlaces::count_held(Ticket ticket, Member& member, Clock::time_point now) {
  const bool not_yet_whole =
      member.stage == Stage::Waiting || member.stage == Stage::Receiving || member.stage == Stage::Heard;
  const std::uint64_t bytes = not_yet_whole ? member.held + connection_bytes_ : 0;
  const bool whole_head = !member.held_head;
  const bool alike = member.counted != 0 && std::get<0>(*member.in_held) == whole_head;
  if (alike && member.counted == bytes) return;
  const auto since = alike ? member.held_since : now;
  forget_held(member);
  if (bytes == 0) return;
  member.counted = bytes;
  member.held_since = since;
  member.in_held = held_.insert({whole_head, ~bytes, since, ticket}).first;
  held_total_ += bytes;
}

bool ConnectionPlaces::keep_within_bound(Ticket own, Victims& victims) {
  bool kept = true;
  while (held_total_ > unfinished_bytes_ && !held_.empty()) {
    const Ticket victim = std::get<3>(*held_.begin());
    auto who = remove(victim);
    if (victim == own) {
      kept = false;
    } else {
      victims.push_back(std::move(who));
    }
  }
  return kept;
}

std::uint64_t ConnectionPlaces::held_bytes() const {
  std::lock_guard lock(mutex_);
  return held_total_;
}

bool ConnectionPlaces::reserve_body(Ticket ticket, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  const auto found = members_.find(ticket);
  if (found == members_.end()) return false;
  forget_body(found->second);
  if (body_total_ + bytes > body_limit_) return false;
  found->second.body = bytes;
  body_total_ += bytes;
  return true;
}

std::shared_ptr<const void> ConnectionPlaces::body_share(std::uint64_t bytes) {
  // Gives its bytes back to the places once the body is done with; the
  // places outlive every request.
  class Kept {
   public:
    Kept(ConnectionPlaces* places, std::uint64_t bytes) : places_(places), bytes_(bytes) {}
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    ~Kept() { places_->give_back_body(bytes_); }

   private:
    ConnectionPlaces* places_;
    std::uint64_t bytes_;
  };
  return std::make_shared<const Kept>(this, bytes);
}

std::shared_ptr<const void> ConnectionPlaces::keep_body(Ticket ticket, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  const auto found = members_.find(ticket);
  if (found == members_.end() || found->second.body == 0) return nullptr;
  Member& member = found->second;
  const std::uint64_t kept = std::min(bytes, member.body);
  body_total_ -= member.body - kept;
  member.body = 0;
  return body_share(kept);
}

std::shared_ptr<const void> ConnectionPlaces::count_body(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  body_total_ += bytes;
  return body_share(bytes);
}

void ConnectionPlaces::give_back_body(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  body_total_ -= bytes;
}

std::uint64_t ConnectionPlaces::body_bytes() const {
  std::lock_guard lock(mutex_);
  return body_total_;
}

std::uint64_t ConnectionPlaces::share_room(Ticket ticket, std::uint64_t wanted) {
  std::lock_guard lock(mutex_);
  const auto found = members_.find(ticket);
  if (found == members_.end()) return 0;
  Member& member = found->second;
  // What it holds already is among what is left to it.
  const std::uint64_t others = room_total_ - member.room;
  const std::uint64_t granted = std::min(wanted, room_limit_ > others ? room_limit_ - others : 0);
  room_total_ = others + granted;
  member.room = granted;
  return granted;
}

std::uint64_t ConnectionPlaces::room_bytes() const {
  std::lock_guard lock(mutex_);
  return room_total_;
}

void ConnectionPlaces::forget_held(Member& member) {
  if (member.counted == 0) return;
  held_total_ -= member.counted;
  held_.erase(member.in_held);
  member.counted = 0;
}

void ConnectionPlaces::forget_body(Member& member) {
  body_total_ -= member.body;
  member.body = 0;
}

void ConnectionPlaces::forget_room(Member& member) {
  room_total_ -= member.room;
  member.room = 0;
}

void ConnectionPlaces::bring_within_limit(Clock::time_point now, Victims& victims) {
  std::lock_guard lock(mutex_);
  if (taken() <= connections_) return;
  // None whose request is on its way: the newcomers beyond the limit are
  // few, and the places come back as connections end.
  if (const Ticket victim = choose(nullptr, now, true); victim != 0) victims.push_back(remove(victim));
}

void ConnectionPlaces::leave(Ticket ticket) {
  std::lock_guard lock(mutex_);
  if (members_.count(ticket) != 0) remove(ticket);
}

ConnectionPlaces::Victims ConnectionPlaces::everyone() const {
  std::lock_guard lock(mutex_);
  Victims all;
  all.reserve(members_.size());
  for (const auto& [ticket, member] : members_) all.push_back(member.who);
  return all;
}

std::size_t ConnectionPlaces::size() const {
  std::lock_guard lock(mutex_);
  return members_.size();
}

ConnectionPlaces::Ticket ConnectionPlaces::choose(const Address* address, Clock::time_point now,
                                                  bool spare_fresh) const {
  const Order& unread = address != nullptr ? address->unread : unread_;
  const Order& fresh = address != nullptr ? address->fresh : fresh_;
  const Order& idle = address != nullptr ? address->waiting : waiting_;
  const Order& receiving = address != nullptr ? address->receiving : receiving_;
  // A client that has stopped taking its reply holds its place for nothing.
  if (!unread.empty()) return unread.front();
  // The one that has waited longest for a first byte.
  Ticket waiting = idle.empty() ? 0 : idle.front();
  if (!spare_fresh && !fresh.empty() &&
      (waiting == 0 || members_.at(fresh.front()).since < members_.at(waiting).since)) {
    waiting = fresh.front();
  }
  if (waiting != 0 && now - members_.at(waiting).since >= kFreshWait) return waiting;
  Ticket slowest = 0;
  double slowest_rate = 0;
  std::size_t compared = 0;
  for (auto it = receiving.begin(); it != receiving.end() && compared < kCompared; ++it, ++compared) {
    const Member& member = members_.at(*it);
    const double seconds =
        std::max(1e-3, std::chrono::duration<double>(now - member.since).count());
    const double rate = static_cast<double>(member.received->load(std::memory_order_relaxed)) / seconds;
    if (slowest == 0 || rate < slowest_rate) {
      slowest = *it;
      slowest_rate = rate;
    }
  }
  if (waiting != 0 && (slowest == 0 || slowest_rate >= kTrickleRate)) return waiting;
  // While a waiter can be shed instead, a request arriving at a pace is not
  // cut off for room: its head may be whole a moment later.
  if (spare_fresh && slowest != 0 && slowest_rate >= kTrickleRate) return 0;
  return slowest;
}

void ConnectionPlaces::enter_stage(Ticket ticket, Member& member, Stage stage, Clock::time_point now) {
  if (stage != Stage::Waiting) member.fresh = false;
  member.stage = stage;
  member.since = now;
  if (stage == Stage::Served) return;
  auto& address = addresses_[member.address];
  auto& global = stage_order(nullptr, stage, member.fresh);
  auto& own = stage_order(&address, stage, member.fresh);
  member.in_stage = global.insert(global.end(), ticket);
  member.in_address_stage = own.insert(own.end(), ticket);
}

void ConnectionPlaces::leave_stage(Member& member) {
  if (member.stage == Stage::Served) return;
  auto& address = addresses_[member.address];
  stage_order(nullptr, member.stage, member.fresh).erase(member.in_stage);
  stage_order(&address, member.stage, member.fresh).erase(member.in_address_stage);
}

ConnectionPlaces::Order& ConnectionPlaces::stage_order(Address* address, Stage stage, bool fresh) {
  switch (stage) {
    case Stage::Waiting:
      if (fresh) return address != nullptr ? address->fresh : fresh_;
      return address != nullptr ? address->waiting : waiting_;
    case Stage::Receiving:
      return address != nullptr ? address->receiving : receiving_;
    case Stage::Heard:
      return address != nullptr ? address->heard : heard_;
    default:
      return address != nullptr ? address->unread : unread_;
  }
}

std::weak_ptr<PlacedConnection> ConnectionPlaces::remove(Ticket ticket) {
  const auto found = members_.find(ticket);
  Member& member = found->second;
  forget_held(member);
  forget_body(member);
  forget_room(member);
  leave_stage(member);
  if (member.file) --files_;
  auto who = std::move(member.who);
  const auto address = addresses_.find(member.address);
  if (--address->second.connections == 0) addresses_.erase(address);
  members_.erase(found);
  return who;
}

}  // namespace morvinta::http
