// Which connection gives up its place when there is none left: first one
// that does not take its reply, then the longest waiting for a request, then
// the slowest still receiving one, never one whose reply is being taken; one
// address only within its share; a reply's open file takes a place too; a
// connection yet to send its first request is spared while a waiter can be
// shed instead; what requests not yet whole hold is bounded in all, the
// largest unfinished heads closed first; and the bodies in memory, kept
// until their handlers are done with them, and the room bodies are read
// into are bounded on their own, never closing anyone.
#include "http/connection_places.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvinta::http {
namespace {

using Stage = ConnectionPlaces::Stage;
using namespace std::chrono_literals;

struct FakeConnection : PlacedConnection {
  void evict() override { evicted = true; }
  bool evicted = false;
  std::shared_ptr<std::atomic<std::uint64_t>> received = std::make_shared<std::atomic<std::uint64_t>>(0);
  ConnectionPlaces::Ticket ticket = 0;
};

// Places with a clock the test moves, and the connections it let in.
struct Board {
  explicit Board(ConnectionPlaces::Limits limits) : places(limits) {}

  // A newcomer from `address`; null when it was refused. `room_made`: one
  // being served was made to leave for it.
  std::shared_ptr<FakeConnection> arrive(const std::string& address = "192.0.2.1", bool room_made = false,
                                         bool spare_fresh = false) {
    auto c = std::make_shared<FakeConnection>();
    ConnectionPlaces::Victims victims;
    c->ticket = places.arrive(address, c, c->received, now, victims, room_made, spare_fresh);
    close(victims);
    all.push_back(c);
    return c->ticket == 0 ? nullptr : c;
  }
  bool move(const std::shared_ptr<FakeConnection>& c, Stage stage, std::uint64_t received = 0) {
    c->received->store(received);
    ConnectionPlaces::Victims victims;
    const bool kept = places.move(c->ticket, stage, now, victims);
    close(victims);
    return kept;
  }
  bool hold(const std::shared_ptr<FakeConnection>& c, std::uint64_t bytes, bool head) {
    ConnectionPlaces::Victims victims;
    const bool kept = places.hold_bytes(c->ticket, bytes, head, victims);
    close(victims);
    if (!kept) c->evicted = true;
    return kept;
  }
  void close(const ConnectionPlaces::Victims& victims) {
    for (const auto& v : victims) {
      if (auto c = v.lock()) c->evict();
    }
  }

  ConnectionPlaces places;
  ConnectionPlaces::Clock::time_point now{};
  std::vector<std::shared_ptr<FakeConnection>> all;
};

TEST(ConnectionPlaces, TheLongestWaitingMakesRoomAndServedOnesNeverDo) {
  Board b({.connections = 3, .reserved = 0, .per_address = 10});
  auto first = b.arrive();
  auto second = b.arrive();
  auto third = b.arrive();
  ASSERT_TRUE(first && second && third);
  ASSERT_TRUE(b.move(second, Stage::Receiving));
  ASSERT_TRUE(b.move(second, Stage::Served));
  // Full: the waiting connection that came first goes, the served one stays.
  auto fourth = b.arrive();
  ASSERT_TRUE(fourth);
  EXPECT_TRUE(first->evicted);
  EXPECT_FALSE(second->evicted);
  EXPECT_FALSE(b.move(first, Stage::Receiving)) << "an evicted connection learns it at its next step";
  b.places.leave(first->ticket);  // and leaving after that changes nothing
  EXPECT_EQ(b.places.size(), 3u);
  ASSERT_TRUE(b.move(third, Stage::Receiving));
  ASSERT_TRUE(b.move(third, Stage::Served));
  ASSERT_TRUE(b.move(fourth, Stage::Receiving));
  ASSERT_TRUE(b.move(fourth, Stage::Served));
  // Every place served: the newcomer is refused and nobody is closed.
  EXPECT_FALSE(b.arrive());
  EXPECT_FALSE(second->evicted || third->evicted || fourth->evicted);
  b.places.leave(third->ticket);
  EXPECT_TRUE(b.arrive()) << "a place given back is taken again";
}

TEST(ConnectionPlaces, UnfinishedRequestsStayOutOfTheReserve) {
  Board b({.connections = 4, .reserved = 2, .per_address = 10});
  auto a = b.arrive();
  auto c = b.arrive();
  ASSERT_TRUE(b.move(a, Stage::Receiving, 100));
  ASSERT_TRUE(b.move(c, Stage::Receiving, 5));
  b.now += 10s;
  // Two places left, but both reserved: the slower of the two trickling
  // requests makes room for the newcomer.
  auto d = b.arrive();
  ASSERT_TRUE(d);
  EXPECT_TRUE(c->evicted);
  EXPECT_FALSE(a->evicted);
  EXPECT_EQ(b.places.size(), 2u);
  // Requests that arrived whole take the reserve.
  ASSERT_TRUE(b.move(a, Stage::Served));
  ASSERT_TRUE(b.move(d, Stage::Receiving));
  ASSERT_TRUE(b.move(d, Stage::Served));
  auto e = b.arrive();
  auto f = b.arrive();
  ASSERT_TRUE(e && f);
  EXPECT_EQ(b.places.size(), 4u);
  ASSERT_TRUE(b.move(e, Stage::Served));
  ASSERT_TRUE(b.move(f, Stage::Served));
  // A served connection going back to wait for its next request while the
  // unfinished ones hold their share: the longest waiting one goes.
  auto g = b.arrive();
  EXPECT_FALSE(g) << "all four served";
  ASSERT_TRUE(b.move(a, Stage::Waiting));
  ASSERT_TRUE(b.move(d, Stage::Waiting));
  ASSERT_TRUE(b.move(e, Stage::Waiting));
  EXPECT_TRUE(a->evicted);
  EXPECT_FALSE(d->evicted || e->evicted);
}

TEST(ConnectionPlaces, TheSlowestOfTheReceivingGoes) {
  struct Case {
    const char* name;
    std::uint64_t early_bytes;  // the first to arrive, 60 s ago
    std::uint64_t late_bytes;   // 1 s ago
    bool early_goes;
  };
  for (const auto& c : {Case{"a long upload outlives a young trickle", 50'000'000, 1, false},
                        Case{"an old trickle goes before a young upload", 12, 900'000, true},
                        Case{"nothing received for a minute goes first", 0, 0, true}}) {
    Board b({.connections = 2, .reserved = 0, .per_address = 10});
    auto early = b.arrive();
    ASSERT_TRUE(b.move(early, Stage::Receiving));
    b.now += 59s;
    auto late = b.arrive();
    ASSERT_TRUE(b.move(late, Stage::Receiving));
    b.now += 1s;
    early->received->store(c.early_bytes);
    late->received->store(c.late_bytes);
    ASSERT_TRUE(b.arrive()) << c.name;
    EXPECT_EQ(early->evicted, c.early_goes) << c.name;
    EXPECT_EQ(late->evicted, !c.early_goes) << c.name;
  }
}

TEST(ConnectionPlaces, AConnectionJustAcceptedGoesAfterTheTricklers) {
  struct Case {
    const char* name;
    std::uint64_t received;  // by the receiving connection, over 10 s
    bool fresh_goes;
  };
  for (const auto& c : {Case{"a trickle goes before a request on its way", 40, false},
                        Case{"an upload keeping pace stays", 10'000'000, true}}) {
    Board b({.connections = 2, .reserved = 0, .per_address = 10});
    auto receiving = b.arrive();
    ASSERT_TRUE(b.move(receiving, Stage::Receiving));
    b.now += 10s;
    receiving->received->store(c.received);
    auto fresh = b.arrive();
    b.now += 100ms;  // its request not read yet
    ASSERT_TRUE(b.arrive()) << c.name;
    EXPECT_EQ(fresh->evicted, c.fresh_goes) << c.name;
    EXPECT_EQ(receiving->evicted, !c.fresh_goes) << c.name;
  }
}

TEST(ConnectionPlaces, OneAddressHoldsItsShareWhateverItsConnectionsDo) {
  Board b({.connections = 100, .reserved = 10, .per_address = 2});
  auto busy = b.arrive("192.0.2.1");
  auto trickle = b.arrive("192.0.2.1");
  ASSERT_TRUE(b.move(busy, Stage::Receiving));
  ASSERT_TRUE(b.move(busy, Stage::Served));
  ASSERT_TRUE(b.move(trickle, Stage::Receiving, 1));
  auto other = b.arrive("192.0.2.2");
  ASSERT_TRUE(other);
  // The address is at its share: its own unfinished connection makes room,
  // not the other address's waiting one.
  auto third = b.arrive("192.0.2.1");
  ASSERT_TRUE(third);
  EXPECT_TRUE(trickle->evicted);
  EXPECT_FALSE(other->evicted);
  ASSERT_TRUE(b.move(third, Stage::Receiving));
  ASSERT_TRUE(b.move(third, Stage::Served));
  // Both of its connections served: one more from it is refused.
  EXPECT_FALSE(b.arrive("192.0.2.1"));
  EXPECT_TRUE(b.arrive("192.0.2.2"));
}

TEST(ConnectionPlaces, AConnectionThatDoesNotReadItsReplyGoesFirst) {
  struct Case {
    const char* name;
    const char* unread_address;  // the idle connection's is 192.0.2.1
    ConnectionPlaces::Limits limits;
  };
  for (const auto& c : {Case{"no place left", "192.0.2.2", {.connections = 3, .reserved = 0, .per_address = 10}},
                        Case{"the address at its share", "192.0.2.1", {.connections = 100, .reserved = 0, .per_address = 3}}}) {
    Board b(c.limits);
    auto idle = b.arrive("192.0.2.1");
    auto reading = b.arrive(c.unread_address);
    auto unread = b.arrive(c.unread_address);
    for (const auto& s : {reading, unread}) {
      ASSERT_TRUE(b.move(s, Stage::Receiving));
      ASSERT_TRUE(b.move(s, Stage::Served));
    }
    b.now += 60s;  // the idle one has waited a minute for its next request
    ASSERT_TRUE(b.move(unread, Stage::Unread));
    ASSERT_TRUE(b.arrive(c.unread_address)) << c.name;
    EXPECT_TRUE(unread->evicted) << c.name;
    EXPECT_FALSE(idle->evicted || reading->evicted) << c.name;
  }
}

TEST(ConnectionPlaces, AClientReadingAgainTakesItsReplyToTheEnd) {
  Board b({.connections = 2, .reserved = 1, .per_address = 10});
  auto slow = b.arrive();
  ASSERT_TRUE(b.move(slow, Stage::Receiving));
  ASSERT_TRUE(b.move(slow, Stage::Served));
  // A stall counts against the places outside the reserve, like a request
  // not yet whole...
  ASSERT_TRUE(b.move(slow, Stage::Unread));
  auto waiting = b.arrive();
  EXPECT_TRUE(slow->evicted) << "one place outside the reserve";
  EXPECT_TRUE(waiting);
  // ... but once the client reads again its reply is never cut for room.
  Board c({.connections = 2, .reserved = 0, .per_address = 10});
  auto again = c.arrive();
  ASSERT_TRUE(c.move(again, Stage::Receiving));
  ASSERT_TRUE(c.move(again, Stage::Served));
  ASSERT_TRUE(c.move(again, Stage::Unread));
  ASSERT_TRUE(c.move(again, Stage::Served));
  auto idle = c.arrive();
  ASSERT_TRUE(c.arrive());
  EXPECT_TRUE(idle->evicted);
  EXPECT_FALSE(again->evicted);
}

TEST(ConnectionPlaces, AReplysOpenFileTakesAPlace) {
  Board b({.connections = 3, .reserved = 0, .per_address = 10});
  auto serving = b.arrive();
  ASSERT_TRUE(b.move(serving, Stage::Receiving));
  ASSERT_TRUE(b.move(serving, Stage::Served));
  b.places.hold_file(serving->ticket, true);
  auto waiting = b.arrive();
  ASSERT_TRUE(waiting);
  b.now += 10s;
  // Two connections and a file: the newcomer takes the waiting one's place.
  ASSERT_TRUE(b.arrive());
  EXPECT_TRUE(waiting->evicted);
  b.places.hold_file(serving->ticket, true);  // counted once
  b.places.hold_file(serving->ticket, false);
  EXPECT_TRUE(b.arrive()) << "the file let go gives its place back";
  EXPECT_FALSE(serving->evicted);
}

TEST(ConnectionPlaces, AReverseProxyFitsFromTheLimitTheServerNames) {
  struct Case {
    unsigned long descriptors;
    bool fits;
  };
  for (const auto& c : {Case{128, false}, Case{256, false}, Case{1024, true}, Case{4096, true}, Case{20000, true},
                        Case{1u << 20, true}}) {
    const auto limits = ConnectionPlaces::for_descriptors(c.descriptors);
    EXPECT_EQ(ConnectionPlaces::proxy_fits(limits), c.fits) << c.descriptors;
    EXPECT_LT(limits.connections, c.descriptors) << "room is left for files and the database";
    EXPECT_GE(limits.per_address, std::min(kProxyConnections, limits.connections)) << c.descriptors;
  }
  const unsigned long lowest = ConnectionPlaces::descriptors_for_proxy();
  EXPECT_TRUE(ConnectionPlaces::proxy_fits(ConnectionPlaces::for_descriptors(lowest)));
  EXPECT_FALSE(ConnectionPlaces::proxy_fits(ConnectionPlaces::for_descriptors(lowest - 1)));
  // Every limit from there on fits one, also where the margin's rule changes.
  for (unsigned long limit = lowest; limit <= 4096; ++limit) {
    ASSERT_TRUE(ConnectionPlaces::proxy_fits(ConnectionPlaces::for_descriptors(limit))) << limit;
  }
}

TEST(ConnectionPlaces, OneMadeToLeaveLetsANewcomerInBeforeItHasGoneWithinAFewPlaces) {
  // Every place held by connections being served, of one address (a proxy).
  Board b({.connections = 8, .reserved = 4, .per_address = 4});
  std::vector<std::shared_ptr<FakeConnection>> served;
  for (int i = 0; i < 4; ++i) {
    served.push_back(b.arrive("127.0.0.1"));
    ASSERT_NE(served.back(), nullptr);
    ASSERT_TRUE(b.move(served.back(), Stage::Served));
  }
  EXPECT_EQ(b.arrive("127.0.0.1"), nullptr);
  // A served one made to leave: the newcomer takes its place at once.
  const auto served_now = [&](std::shared_ptr<FakeConnection> c) { return c != nullptr && b.move(c, Stage::Served); };
  EXPECT_TRUE(served_now(b.arrive("127.0.0.1", true)));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(served_now(b.arrive("192.0.2." + std::to_string(i + 1))));
  EXPECT_EQ(b.arrive("198.51.100.1"), nullptr);
  // Beyond the limit by at most half the reserve.
  EXPECT_TRUE(served_now(b.arrive("198.51.100.1", true)));
  EXPECT_TRUE(served_now(b.arrive("198.51.100.2", true)));
  EXPECT_EQ(b.arrive("198.51.100.3", true), nullptr);
  for (const auto& c : b.all) EXPECT_FALSE(c->evicted);
}

TEST(ConnectionPlaces, OneYetToSendItsFirstRequestIsSparedWhileAWaiterCanBeShed) {
  Board b({.connections = 4, .reserved = 1, .per_address = 10});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(b.move(b.arrive(), Stage::Served));
  const auto quiet = b.arrive("198.51.100.1");
  ASSERT_NE(quiet, nullptr);
  b.now += 5s;  // however long it has waited
  // Sparing it, there is no room: the caller sheds a waiter and comes back.
  EXPECT_EQ(b.arrive("198.51.100.2", false, true), nullptr);
  const auto next = b.arrive("198.51.100.2", true, true);
  EXPECT_NE(next, nullptr);
  EXPECT_FALSE(quiet->evicted);
  // With none to shed, the one that has waited longest goes after all.
  const auto last = b.arrive("198.51.100.3");
  EXPECT_NE(last, nullptr);
  EXPECT_TRUE(quiet->evicted);
  EXPECT_FALSE(next->evicted);
  // One kept alive between requests is no newcomer: it goes first.
  Board k({.connections = 2, .reserved = 0, .per_address = 10});
  const auto kept_alive = k.arrive();
  ASSERT_TRUE(k.move(kept_alive, Stage::Receiving));
  ASSERT_TRUE(k.move(kept_alive, Stage::Served));
  ASSERT_TRUE(k.move(kept_alive, Stage::Waiting));
  const auto fresh = k.arrive("198.51.100.1");
  k.now += 5s;
  EXPECT_NE(k.arrive("198.51.100.2", false, true), nullptr);
  EXPECT_TRUE(kept_alive->evicted);
  EXPECT_FALSE(fresh->evicted);
}

TEST(ConnectionPlaces, PastTheBoundInAllTheLargestUnfinishedHeadsGoFirstTheLongestHeldOfThoseAlike) {
  ConnectionPlaces::Limits limits{.connections = 100, .reserved = 10, .per_address = 100};
  limits.unfinished_bytes = 1000;
  Board b(limits);
  std::vector<std::shared_ptr<FakeConnection>> c;
  for (int i = 0; i < 6; ++i) {
    c.push_back(b.arrive("192.0.2." + std::to_string(i + 1)));
    ASSERT_TRUE(b.move(c.back(), Stage::Receiving));
  }
  // A signed-in user's body, admitted on its head, larger than any head.
  EXPECT_TRUE(b.hold(c[0], 450, false));
  EXPECT_TRUE(b.hold(c[1], 200, true));
  b.now += 1s;
  EXPECT_TRUE(b.hold(c[2], 300, true));
  EXPECT_EQ(b.places.held_bytes(), 950u);
  // Past the bound: the largest head goes.
  EXPECT_TRUE(b.hold(c[3], 200, true));
  EXPECT_TRUE(c[2]->evicted);
  EXPECT_EQ(b.places.held_bytes(), 850u);
  // Heads alike: the one held longest goes; the newcomer itself may be it.
  EXPECT_TRUE(b.hold(c[4], 200, true));
  EXPECT_TRUE(c[1]->evicted);
  EXPECT_FALSE(c[3]->evicted);
  EXPECT_FALSE(b.hold(c[5], 600, true));
  EXPECT_FALSE(c[0]->evicted);
  EXPECT_EQ(b.places.held_bytes(), 850u);
  // A request that arrived whole holds nothing any more.
  ASSERT_TRUE(b.move(c[3], Stage::Served));
  EXPECT_EQ(b.places.held_bytes(), 650u);
  // Only when no head is left does the admitted body go.
  EXPECT_FALSE(b.hold(c[0], 1200, false));
  EXPECT_TRUE(c[4]->evicted);
  EXPECT_EQ(b.places.held_bytes(), 0u);
}

TEST(ConnectionPlaces, AHeadWaitingForItsAdmissionIsNoSlowSenderAndIsNeverClosedForRoom) {
  Board b({.connections = 3, .reserved = 1, .per_address = 8});
  const auto heard = b.arrive("192.0.2.1");
  ASSERT_TRUE(b.move(heard, Stage::Receiving, 10));
  ASSERT_TRUE(b.move(heard, Stage::Heard, 10));
  const auto served = b.arrive("192.0.2.2");
  ASSERT_TRUE(b.move(served, Stage::Receiving));
  ASSERT_TRUE(b.move(served, Stage::Served));
  const auto trickle = b.arrive("192.0.2.3");
  ASSERT_TRUE(b.move(trickle, Stage::Receiving, 0));
  b.now += 5s;
  // The one receiving goes, never the head that reads nothing while it waits.
  const auto first = b.arrive("192.0.2.4");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(trickle->evicted);
  // A newcomer yet to send anything goes before it, and with those spared
  // the newcomer is refused instead.
  EXPECT_EQ(b.arrive("192.0.2.5", false, true), nullptr);
  EXPECT_NE(b.arrive("192.0.2.6"), nullptr);
  EXPECT_TRUE(first->evicted);
  EXPECT_FALSE(heard->evicted);
  EXPECT_FALSE(served->evicted);
  // Its admission given, it reads its body as any receiving one does: past
  // the one that waited long for a first byte, a slow sender goes.
  ASSERT_TRUE(b.move(heard, Stage::Receiving, 10));
  b.now += 5s;
  EXPECT_NE(b.arrive("192.0.2.7"), nullptr);
  EXPECT_FALSE(heard->evicted);
  EXPECT_NE(b.arrive("192.0.2.8"), nullptr);
  EXPECT_TRUE(heard->evicted);
}

TEST(ConnectionPlaces, AdmittedBodiesInMemoryAreBoundedOnTheirOwnAndNeverClosedForIt) {
  ConnectionPlaces::Limits limits{.connections = 100, .reserved = 10, .per_address = 100};
  limits.unfinished_bytes = 1000;
  limits.body_bytes = 1000;
  Board b(limits);
  std::vector<std::shared_ptr<FakeConnection>> c;
  for (int i = 0; i < 3; ++i) {
    c.push_back(b.arrive("192.0.2." + std::to_string(i + 1)));
    ASSERT_TRUE(b.move(c.back(), Stage::Receiving));
  }
  EXPECT_TRUE(b.places.reserve_body(c[0]->ticket, 600));
  // Another does not fit: it is told so (and goes to a file), nobody closed.
  EXPECT_FALSE(b.places.reserve_body(c[1]->ticket, 600));
  EXPECT_TRUE(b.places.reserve_body(c[1]->ticket, 400));
  EXPECT_EQ(b.places.body_bytes(), 1000u);
  // Heads are bounded as before, whatever the bodies hold.
  EXPECT_TRUE(b.hold(c[2], 900, true));
  EXPECT_EQ(b.places.held_bytes(), 900u);
  for (const auto& one : c) EXPECT_FALSE(one->evicted);
  // Arrived whole, a body is no longer counted.
  ASSERT_TRUE(b.move(c[0], Stage::Served));
  EXPECT_EQ(b.places.body_bytes(), 400u);
  EXPECT_TRUE(b.places.reserve_body(c[2]->ticket, 600));
  b.places.leave(c[1]->ticket);
  EXPECT_EQ(b.places.body_bytes(), 600u);
}

TEST(ConnectionPlaces, EachConnectionNotServingARequestCountsItsOwnCostAgainstTheBound) {
  ConnectionPlaces::Limits limits{.connections = 100, .reserved = 10, .per_address = 100};
  limits.unfinished_bytes = 1000;
  limits.connection_bytes = 100;
  Board b(limits);
  std::vector<std::shared_ptr<FakeConnection>> c;
  for (int i = 0; i < 10; ++i) {
    c.push_back(b.arrive("192.0.2." + std::to_string(i + 1)));
    ASSERT_NE(c.back(), nullptr);
    b.now += 1ms;
  }
  EXPECT_EQ(b.places.held_bytes(), 1000u);
  // One more: the one that has waited longest makes room.
  const auto eleventh = b.arrive("192.0.2.11");
  ASSERT_NE(eleventh, nullptr);
  EXPECT_TRUE(c[0]->evicted);
  EXPECT_EQ(b.places.held_bytes(), 1000u);
  // A head holding more goes before those holding their cost alone.
  ASSERT_TRUE(b.move(c[1], Stage::Receiving));
  EXPECT_FALSE(b.hold(c[1], 50, true));
  EXPECT_TRUE(c[1]->evicted);
  EXPECT_FALSE(c[2]->evicted);
  EXPECT_EQ(b.places.held_bytes(), 900u);
  // One being served counts nothing.
  ASSERT_TRUE(b.move(c[2], Stage::Receiving));
  ASSERT_TRUE(b.move(c[2], Stage::Served));
  EXPECT_EQ(b.places.held_bytes(), 800u);
}

TEST(ConnectionPlaces, ABodyIsCountedUntilItsHandlerIsDoneAndReadRoomIsSharedWithoutClosingAnyone) {
  ConnectionPlaces::Limits limits{.connections = 100, .reserved = 10, .per_address = 100};
  limits.unfinished_bytes = 1000;
  limits.body_bytes = 1000;
  limits.room_bytes = 500;
  Board b(limits);
  std::vector<std::shared_ptr<FakeConnection>> c;
  for (int i = 0; i < 3; ++i) {
    c.push_back(b.arrive("192.0.2." + std::to_string(i + 1)));
    ASSERT_TRUE(b.move(c.back(), Stage::Receiving));
  }
  // Room as long as some is left, then what is left, then none; the
  // unfinished bound does not count it.
  EXPECT_EQ(b.places.share_room(c[0]->ticket, 300), 300u);
  EXPECT_EQ(b.places.share_room(c[1]->ticket, 300), 200u);
  EXPECT_EQ(b.places.share_room(c[2]->ticket, 300), 0u);
  EXPECT_EQ(b.places.room_bytes(), 500u);
  EXPECT_EQ(b.places.held_bytes(), 0u);
  // Asking again keeps what it holds; asking for none gives it back.
  EXPECT_EQ(b.places.share_room(c[0]->ticket, 400), 300u);
  EXPECT_EQ(b.places.share_room(c[1]->ticket, 0), 0u);
  EXPECT_EQ(b.places.share_room(c[2]->ticket, 300), 200u);
  for (const auto& one : c) EXPECT_FALSE(one->evicted);

  // Arrived whole, a body kept for its handler stays counted (no more than
  // it came to), and its room goes back.
  ASSERT_TRUE(b.places.reserve_body(c[0]->ticket, 600));
  auto kept = b.places.keep_body(c[0]->ticket, 500);
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(b.move(c[0], Stage::Served));
  EXPECT_EQ(b.places.body_bytes(), 500u);
  EXPECT_EQ(b.places.room_bytes(), 200u);
  EXPECT_FALSE(b.places.reserve_body(c[1]->ticket, 600));
  // Its handler done, the body is no longer counted; a connection that
  // closes gives back its room.
  kept.reset();
  EXPECT_EQ(b.places.body_bytes(), 0u);
  EXPECT_TRUE(b.places.reserve_body(c[1]->ticket, 600));
  b.places.leave(c[2]->ticket);
  EXPECT_EQ(b.places.room_bytes(), 0u);
  // None reserved: nothing to keep.
  EXPECT_EQ(b.places.keep_body(c[2]->ticket, 10), nullptr);
  // A body read back from its file counts too, past the limit as it is in
  // memory already: the next goes to a file.
  auto loaded = b.places.count_body(700);
  EXPECT_EQ(b.places.body_bytes(), 1300u);
  EXPECT_FALSE(b.places.reserve_body(c[0]->ticket, 1));
  loaded.reset();
  EXPECT_EQ(b.places.body_bytes(), 600u);
}

// Seeded: bodies reserved, kept for handlers, read back from files and let
// go in any order, read room asked for and given back, connections served
// and closed: each total is what is held (none reserved past the limit, the
// room never past its own), nobody is closed for either, and both come back
// to zero.
TEST(ConnectionPlaces, BodiesAndReadRoomStayWithinTheirLimitsWhateverTheOrder) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    ConnectionPlaces::Limits limits{.connections = 1000, .reserved = 10, .per_address = 1000};
    limits.unfinished_bytes = 1ull << 40;
    limits.body_bytes = 5000;
    limits.room_bytes = 3000;
    Board b(limits);
    // Reserves nothing but to look whether a byte more would fit.
    const auto probe = b.arrive("198.51.100.1");
    ASSERT_TRUE(b.move(probe, Stage::Receiving));
    std::vector<std::shared_ptr<FakeConnection>> open;
    std::vector<std::shared_ptr<const void>> kept;
    std::map<ConnectionPlaces::Ticket, std::uint64_t> room;
    std::uint64_t kept_bytes = 0;
    std::map<const void*, std::uint64_t> kept_sizes;
    std::map<ConnectionPlaces::Ticket, std::uint64_t> reserved;
    for (int step = 0; step < 2000; ++step) {
      const int what = static_cast<int>(random() % 7);
      if (what == 0 || open.empty()) {
        auto c = b.arrive("192.0.2." + std::to_string(random() % 50 + 1));
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(b.move(c, Stage::Receiving));
        open.push_back(c);
        continue;
      }
      const std::size_t at = random() % open.size();
      const auto c = open[at];
      if (what == 1) {
        const std::uint64_t bytes = random() % 2000;
        if (b.places.reserve_body(c->ticket, bytes)) {
          reserved[c->ticket] = bytes;
        } else {
          reserved.erase(c->ticket);
        }
      } else if (what == 2) {
        const std::uint64_t wanted = random() % 1500;
        const std::uint64_t granted = b.places.share_room(c->ticket, wanted);
        EXPECT_LE(granted, wanted);
        if (wanted >= room[c->ticket]) {
          EXPECT_GE(granted, room[c->ticket]);
        }
        room[c->ticket] = granted;
      } else if (what == 3 || what == 4) {
        // Arrives whole, its body kept for its handler, then served again
        // on the same connection, or closed.
        const std::uint64_t size = random() % 2000;
        auto share = b.places.keep_body(c->ticket, size);
        EXPECT_EQ(share != nullptr, reserved.count(c->ticket) != 0 && reserved[c->ticket] != 0);
        if (share) {
          const std::uint64_t bytes = std::min(size, reserved[c->ticket]);
          kept_sizes[share.get()] = bytes;
          kept_bytes += bytes;
          kept.push_back(std::move(share));
        }
        reserved.erase(c->ticket);
        room.erase(c->ticket);
        ASSERT_TRUE(b.move(c, Stage::Served));
        if (what == 3) {
          ASSERT_TRUE(b.move(c, Stage::Waiting));
          ASSERT_TRUE(b.move(c, Stage::Receiving));
        } else {
          b.places.leave(c->ticket);
          open.erase(open.begin() + static_cast<std::ptrdiff_t>(at));
        }
      } else if (what == 5 && kept.empty()) {
        // A body read back from its file for its handler.
        const std::uint64_t bytes = random() % 3000;
        auto share = b.places.count_body(bytes);
        kept_sizes[share.get()] = bytes;
        kept_bytes += bytes;
        kept.push_back(std::move(share));
      } else if (what == 5) {
        const std::size_t one = random() % kept.size();
        kept_bytes -= kept_sizes[kept[one].get()];
        kept_sizes.erase(kept[one].get());
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(one));
      } else if (what == 6) {
        b.places.leave(c->ticket);
        reserved.erase(c->ticket);
        room.erase(c->ticket);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(at));
      }
      std::uint64_t reserved_bytes = kept_bytes;
      for (const auto& [ticket, bytes] : reserved) reserved_bytes += bytes;
      std::uint64_t room_bytes = 0;
      for (const auto& [ticket, bytes] : room) room_bytes += bytes;
      ASSERT_EQ(b.places.body_bytes(), reserved_bytes) << "seed " << seed << " step " << step;
      // Past the limit only by bodies read back from their files.
      if (b.places.body_bytes() > limits.body_bytes) {
        ASSERT_FALSE(b.places.reserve_body(probe->ticket, 1)) << "seed " << seed << " step " << step;
      }
      ASSERT_EQ(b.places.room_bytes(), room_bytes) << "seed " << seed << " step " << step;
      ASSERT_LE(b.places.room_bytes(), limits.room_bytes) << "seed " << seed << " step " << step;
    }
    for (const auto& c : open) {
      EXPECT_FALSE(c->evicted);
      b.places.leave(c->ticket);
    }
    EXPECT_FALSE(probe->evicted);
    b.places.leave(probe->ticket);
    kept.clear();
    EXPECT_EQ(b.places.body_bytes(), 0u) << "seed " << seed;
    EXPECT_EQ(b.places.room_bytes(), 0u) << "seed " << seed;
    EXPECT_EQ(b.places.held_bytes(), 0u) << "seed " << seed;
  }
}

}  // namespace
}  // namespace morvinta::http
