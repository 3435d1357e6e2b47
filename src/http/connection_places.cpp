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

ConnectionPlaces::ConnectionPlaces(Limits limits)
    : connections_(std::max<std::size_t>(1, limits.connections)),
      not_whole_limit_(limits.connections > limits.reserved ? limits.connections - limits.reserved : 1),
      per_address_(std::max<std::size_t>(1, limits.per_address)) {}

ConnectionPlaces::Ticket ConnectionPlaces::arrive(const std::string& address, std::weak_ptr<PlacedConnection> who,
                                                  Received received, Clock::time_point now, Victims& victims) {
  std::lock_guard lock(mutex_);
  if (const auto mine = addresses_.find(address);
      mine != addresses_.end() && mine->second.connections >= per_address_) {
    const Ticket victim = choose(mine->second.waiting, mine->second.receiving, now);
    if (victim == 0) return 0;  // every one of the address's connections is being served
    victims.push_back(remove(victim));
  }
  if (members_.size() >= connections_ || not_whole() >= not_whole_limit_) {
    const Ticket victim = choose(waiting_, receiving_, now);
    if (victim != 0) {
      victims.push_back(remove(victim));
    } else if (members_.size() >= connections_) {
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
  return ticket;
}

bool ConnectionPlaces::move(Ticket ticket, Stage stage, Clock::time_point now, Victims& victims) {
  std::lock_guard lock(mutex_);
  const auto found = members_.find(ticket);
  if (found == members_.end()) return false;
  Member& member = found->second;
  if (member.stage == stage) return true;
  leave_stage(member);
  if (stage == Stage::Waiting && not_whole() >= not_whole_limit_) {
    const Ticket victim = choose(waiting_, receiving_, now);
    if (victim != 0) victims.push_back(remove(victim));
  }
  enter_stage(ticket, member, stage, now);
  return true;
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

ConnectionPlaces::Ticket ConnectionPlaces::choose(const Order& waiting, const Order& receiving,
                                                  Clock::time_point now) const {
  if (!waiting.empty() && now - members_.at(waiting.front()).since >= kFreshWait) return waiting.front();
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
  if (!waiting.empty() && (slowest == 0 || slowest_rate >= kTrickleRate)) return waiting.front();
  return slowest;
}

void ConnectionPlaces::enter_stage(Ticket ticket, Member& member, Stage stage, Clock::time_point now) {
  member.stage = stage;
  member.since = now;
  if (stage == Stage::Served) return;
  auto& address = addresses_[member.address];
  auto& global = stage == Stage::Waiting ? waiting_ : receiving_;
  auto& own = stage == Stage::Waiting ? address.waiting : address.receiving;
  member.in_stage = global.insert(global.end(), ticket);
  member.in_address_stage = own.insert(own.end(), ticket);
}

void ConnectionPlaces::leave_stage(Member& member) {
  if (member.stage == Stage::Served) return;
  auto& address = addresses_[member.address];
  const bool waiting = member.stage == Stage::Waiting;
  (waiting ? waiting_ : receiving_).erase(member.in_stage);
  (waiting ? address.waiting : address.receiving).erase(member.in_address_stage);
}

std::weak_ptr<PlacedConnection> ConnectionPlaces::remove(Ticket ticket) {
  const auto found = members_.find(ticket);
  Member& member = found->second;
  leave_stage(member);
  auto who = std::move(member.who);
  const auto address = addresses_.find(member.address);
  if (--address->second.connections == 0) addresses_.erase(address);
  members_.erase(found);
  return who;
}

}  // namespace morvinta::http
