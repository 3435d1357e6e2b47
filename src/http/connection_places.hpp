#pragma once
// The server's connection places, and which connection gives up its place
// when there is none left. Connections are cheap to open and slow to finish
// on purpose: an attacker can hold thousands that wait for a request, or that
// send one a byte at a time. So the connections that have not yet delivered
// a whole request may hold only the places outside the reserve, one remote
// address holds at most its share of all places, and a newcomer that finds
// no room closes a connection that does not take its reply, else the one that
// waited longest for a first byte, else the one receiving its request the
// slowest. A connection that has not yet sent a first request (a newcomer
// whose request is on its way) is closed for room only when nothing else
// can give up its place, a waiter shed elsewhere (`room_made`) included. A connection whose request has arrived whole is closed for room
// only while it leaves its reply untaken; the files that replies are read
// from count against the places, each being a descriptor as a connection
// is. What requests not yet whole hold in memory (their heads, and their
// bodies as they arrive) is bounded in all, whatever the number of places:
// past the bound, the connection holding the largest unfinished head goes
// first, the longest held of those alike, and a request whose head has
// arrived whole only after every unfinished head (and answered). Each such
// connection counts its own cost too, not only its buffers. Admitted bodies
// held in memory are bounded on their own (reserve_body), from their
// admission until their handler is done with them, and never closed for
// it: one that does not fit goes to a file instead. The room a body is
// read into beyond a first read's is shared by every body being read
// (share_room), bounded on its own and never closed for either: a body
// that finds none is read in smaller pieces.
// Shared between threads.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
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

// The connections a reverse proxy in front of the server may keep open to
// it: everyone's requests then come from its one address.
inline constexpr std::size_t kProxyConnections = 256;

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
    // Its head arrived whole and waits for the answer to it (the
    // admission) before any body is read: it reads nothing meanwhile, so it
    // is never taken for a slow sender, and never closed for room.
    Heard,
    Served,     // the request arrived whole: handled and answered
    Unread,     // its reply waits on a client that has stopped taking it
  };

  struct Limits {
    std::size_t connections = 1024;  // places in all
    std::size_t reserved = 128;      // of those, only for requests that arrived whole
    std::size_t per_address = 64;    // connections of one remote address, in any stage
    // Bytes that requests not yet whole may hold in all, their
    // connections' own cost included.
    std::uint64_t unfinished_bytes = 64ull * 1024 * 1024;
    // What a connection costs that has not delivered a whole request (its
    // socket's record, timers and parser), beside the buffers it holds.
    std::uint64_t connection_bytes = 0;
    // Bytes that admitted bodies may hold in memory in all (see reserve_body).
    std::uint64_t body_bytes = 64ull * 1024 * 1024;
    // Read room that bodies arriving may hold in all beyond a small
    // buffer's each (see share_room).
    std::uint64_t room_bytes = 1024 * 1024;
  };

  // The places of a server allowed `descriptor_limit` descriptors: room is
  // left for the database, spooled uploads, outbound requests and children,
  // and one address may hold a reverse proxy's connections whenever the
  // places outside the reserve can.
  static Limits for_descriptors(unsigned long descriptor_limit);
  // Whether a reverse proxy's kProxyConnections, all waiting between
  // requests at once, fit without one closed for room.
  static bool proxy_fits(const Limits& limits);
  // The lowest descriptor limit at which one does.
  static unsigned long descriptors_for_proxy();

  explicit ConnectionPlaces(Limits limits);
  ConnectionPlaces(const ConnectionPlaces&) = delete;
  ConnectionPlaces& operator=(const ConnectionPlaces&) = delete;

  // A reply read from a file holds it open (true) or has let it go (false).
  void hold_file(Ticket ticket, bool holding);

  // A new connection, waiting for its first request. Fills `victims` with the
  // connections to close for it (close them outside any lock); 0 when no
  // room can be made, and the newcomer is to be closed instead. `room_made`:
  // the caller has a connection that is being served made to leave (a
  // request shed from a waiting room, answered and soon closed; see
  // bring_within_limit when none is), so the newcomer may take its place
  // before it has gone, up to a few
  // places beyond the limit (kept from the descriptors' margin), its
  // address's share included.
  // `spare_fresh`: no connection that has yet to send its first request,
  // nor one receiving its request faster than a trickle, is closed for the
  // newcomer (0 instead, so that a waiter can be shed).
  Ticket arrive(const std::string& address, std::weak_ptr<PlacedConnection> who, Received received,
                Clock::time_point now, Victims& victims, bool room_made = false, bool spare_fresh = false);
  // The connection's request moves on to `stage`; false when the connection
  // was chosen to be closed in the meantime. Going back to Waiting may take
  // the place of another waiting connection (filled into `victims`).
  bool move(Ticket ticket, Stage stage, Clock::time_point now, Victims& victims);
  // The connection's request, not yet whole, now holds `bytes` of memory
  // beside its connection's own cost: its head still unfinished (`head`;
  // also a connection waiting for a request), or its head whole and its
  // body still to come. Past the bound in all, the connections to close are
  // filled into `victims`; false when this one is among them (it is to close
  // at once). A connection whose head is whole goes only after every
  // unfinished one, and is answered. Held bytes are forgotten once the
  // request arrives whole; each connection not yet serving a request counts
  // its own cost (Limits::connection_bytes) meanwhile.
  bool hold_bytes(Ticket ticket, std::uint64_t bytes, bool head, Victims& victims);
  std::uint64_t held_bytes() const;
  // An admitted body of up to `bytes` is to be held in memory as it arrives:
  // true when that fits within Limits::body_bytes with the others (it is
  // then counted until the request arrives whole or the connection closes),
  // false when it does not (the body is then to go to a file, or the request
  // to be answered busy). A reserved body is never closed for room in memory.
  bool reserve_body(Ticket ticket, std::uint64_t bytes);
  // The request has arrived whole with a body of `bytes` held in memory:
  // what its reservation (reserve_body) holds of those stays counted until
  // the holder returned lets go (its handler done with the body), the rest
  // is given back. None when the connection had no reservation.
  std::shared_ptr<const void> keep_body(Ticket ticket, std::uint64_t bytes);
  // A body of `bytes` read back into memory from its file for its handler:
  // counted among the bodies in memory (past Limits::body_bytes too, as it
  // is there already) until the holder returned lets go.
  std::shared_ptr<const void> count_body(std::uint64_t bytes);
  std::uint64_t body_bytes() const;
  // The connection's body is to be read into `wanted` bytes of room beyond
  // a small buffer's: the most of it that Limits::room_bytes leaves beside
  // the others' (never less than it holds already while it wants as much;
  // 0 gives it all back), counted until asked again, the stage ends or the
  // connection closes.
  // Never closes anything: a body granted less is read in smaller pieces.
  std::uint64_t share_room(Ticket ticket, std::uint64_t wanted);
  std::uint64_t room_bytes() const;

  // Beyond the limit (newcomers let in with `room_made`, see arrive, for
  // whom no waiter could be shed after all): one connection that has not
  // delivered a whole request is chosen to close, as a newcomer would have
  // chosen it while a waiter could be shed (filled into `victims`; none
  // whose request is on its way).
  void bring_within_limit(Clock::time_point now, Victims& victims);

  // The connection has closed; a ticket already evicted is ignored.
  void leave(Ticket ticket);

  // Every connection holding a place.
  Victims everyone() const;
  std::size_t size() const;

 private:
  using Order = std::list<Ticket>;  // oldest first
  // Connections holding memory for requests not yet whole, in the order they
  // are closed: unfinished heads first, the largest, the longest held.
  using HeldKey = std::tuple<bool, std::uint64_t, Clock::time_point, Ticket>;  // head whole, ~bytes, since
  using HeldOrder = std::set<HeldKey>;
  struct Member {
    std::string address;
    std::weak_ptr<PlacedConnection> who;
    Received received;
    Stage stage = Stage::Waiting;
    bool fresh = true;        // no request begun on it yet
    Clock::time_point since;  // when it entered its stage
    bool file = false;        // a reply's file held open
    std::uint64_t held = 0;   // bytes its request not yet whole holds
    bool held_head = true;    // those bytes are an unfinished head's
    std::uint64_t counted = 0;  // in held_: `held` and the connection's own cost
    Clock::time_point held_since;
    HeldOrder::iterator in_held;
    std::uint64_t body = 0;   // reserved for its admitted body
    std::uint64_t room = 0;   // read room shared with it (share_room)
    Order::iterator in_stage;
    Order::iterator in_address_stage;
  };
  struct Address {
    std::size_t connections = 0;
    Order fresh;  // waiting for their first request
    Order waiting;
    Order receiving;
    Order unread;
    Order heard;
  };

  // Places taken: connections and the files their replies hold.
  std::size_t taken() const { return members_.size() + files_; }
  std::size_t not_whole() const {
    return fresh_.size() + waiting_.size() + receiving_.size() + heard_.size() + unread_.size();
  }
  // The connection to close among those of `address` (every one when null):
  // the one that has left its reply untaken the longest, else the one that
  // has waited longest for a first byte, else the slowest of the longest
  // receiving ones; 0 when there is none. One that was accepted a moment
  // ago goes only after every receiving one that trickles. `spare_fresh`:
  // none that has yet to send its first request, nor a receiving one that
  // does not trickle.
  Ticket choose(const Address* address, Clock::time_point now, bool spare_fresh = false) const;
  void enter_stage(Ticket ticket, Member& member, Stage stage, Clock::time_point now);
  void leave_stage(Member& member);
  // The order of one stage other than Served, of `address` or of everyone
  // (Waiting: the fresh ones' own order for a fresh one).
  Order& stage_order(Address* address, Stage stage, bool fresh);
  std::weak_ptr<PlacedConnection> remove(Ticket ticket);
  void forget_held(Member& member);
  // Counts what the member holds now in held_, by its stage.
  void count_held(Ticket ticket, Member& member, Clock::time_point now);
  // Past the bound, closes from the front of held_: false when `own` is
  // among those closed.
  bool keep_within_bound(Ticket own, Victims& victims);
  void forget_body(Member& member);
  void forget_room(Member& member);
  // Counts `bytes` among the bodies in memory until the holder lets go.
  // REQUIRES: mutex_ held, the bytes already added to body_total_.
  std::shared_ptr<const void> body_share(std::uint64_t bytes);
  void give_back_body(std::uint64_t bytes);

  const std::size_t connections_;
  const std::size_t overflow_;
  const std::size_t not_whole_limit_;
  const std::size_t per_address_;
  const std::uint64_t unfinished_bytes_;
  const std::uint64_t connection_bytes_;
  const std::uint64_t body_limit_;
  const std::uint64_t room_limit_;
  mutable std::mutex mutex_;
  HeldOrder held_;
  std::uint64_t held_total_ = 0;
  std::uint64_t body_total_ = 0;
  std::uint64_t room_total_ = 0;
  std::unordered_map<Ticket, Member> members_;
  std::unordered_map<std::string, Address> addresses_;
  Order fresh_;
  Order waiting_;
  Order receiving_;
  Order unread_;
  Order heard_;
  std::size_t files_ = 0;
  Ticket last_ticket_ = 0;
};

}  // namespace morvinta::http
