#pragma once
// The server's connection places, and which connection gives up its place
// when there is none left. Connections are cheap to open and slow to finish
// on purpose: an attacker can hold thousands that wait for a request, or that
// send one a byte at a time. So the connections that have not yet delivered
// a whole request may hold only the places outside the reserve, one remote
// address holds at most its share of all places, and a newcomer that finds
// no room closes the connection that waited longest for a first byte, else
// the one receiving its request the slowest. A connection whose request has
// arrived whole is never closed for room. Shared between threads.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvinta::http {

// A connection that can be made to give up its place.
class PlacedConnection {
 public:
  // Closes the connection at once; called from any thread.
  virtual void evict() = 0;

 protected:
  ~PlacedConnection() = default;
};

class ConnectionPlaces {
 public:
  using Clock = std::chrono::steady_clock;
  using Ticket = std::uint64_t;
  using Victims = std::vector<std::weak_ptr<PlacedConnection>>;
  // Bytes of its current request a connection has received so far; written
  // by the connection, read when a place is sought.
  using Received = std::shared_ptr<const std::atomic<std::uint64_t>>;

  enum class Stage {
    Waiting,    // for the first byte of a request (also between keep-alive requests)
    Receiving,  // the rest of the request's head and its body
    Served,     // the request arrived whole: handled and answered
  };

  struct Limits {
    std::size_t connections = 1024;  // places in all
    std::size_t reserved = 128;      // of those, only for requests that arrived whole
    std::size_t per_address = 64;    // connections of one remote address, in any stage
  };

  explicit ConnectionPlaces(Limits limits);
  ConnectionPlaces(const ConnectionPlaces&) = delete;
  ConnectionPlaces& operator=(const ConnectionPlaces&) = delete;

  // A new connection, waiting for its first request. Fills `victims` with the
  // connections to close for it (close them outside any lock); 0 when no
  // room can be made, and the newcomer is to be closed instead.
  Ticket arrive(const std::string& address, std::weak_ptr<PlacedConnection> who, Received received,
                Clock::time_point now, Victims& victims);
  // The connection's request moves on to `stage`; false when the connection
  // was chosen to be closed in the meantime. Going back to Waiting may take
  // the place of another waiting connection (filled into `victims`).
  bool move(Ticket ticket, Stage stage, Clock::time_point now, Victims& victims);
  // The connection has closed; a ticket already evicted is ignored.
  void leave(Ticket ticket);

  // Every connection holding a place.
  Victims everyone() const;
  std::size_t size() const;

 private:
  using Order = std::list<Ticket>;  // oldest first
  struct Member {
    std::string address;
    std::weak_ptr<PlacedConnection> who;
    Received received;
    Stage stage = Stage::Waiting;
    Clock::time_point since;  // when it entered its stage
    Order::iterator in_stage;
    Order::iterator in_address_stage;
  };
  struct Address {
    std::size_t connections = 0;
    Order waiting;
    Order receiving;
  };

  std::size_t not_whole() const { return waiting_.size() + receiving_.size(); }
  // The connection to close among `waiting` and `receiving`: the one that
  // has waited longest for a first byte, else the slowest of the longest
  // receiving ones; 0 when both are empty. One that was accepted a moment
  // ago goes only after every receiving one that trickles.
  Ticket choose(const Order& waiting, const Order& receiving, Clock::time_point now) const;
  void enter_stage(Ticket ticket, Member& member, Stage stage, Clock::time_point now);
  void leave_stage(Member& member);
  std::weak_ptr<PlacedConnection> remove(Ticket ticket);

  const std::size_t connections_;
  const std::size_t not_whole_limit_;
  const std::size_t per_address_;
  mutable std::mutex mutex_;
  std::unordered_map<Ticket, Member> members_;
  std::unordered_map<std::string, Address> addresses_;
  Order waiting_;
  Order receiving_;
  Ticket last_ticket_ = 0;
};

}  // namespace morvinta::http
