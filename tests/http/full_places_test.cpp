// A server whose every place is held: newcomers are taken in at once while
// a waiting room sheds for them, however long its lock is held, and a
// request whose head has arrived is answered (200, or 503 with
// Retry-After), also when its connection is closed for room before the
// server read that head, one of a batch.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/password.hpp"
#include "support/api_harness.hpp"
#include "support/held_gate.hpp"
#include "support/raw_connection.hpp"
#include "support/waits.hpp"
#include "running_server.hpp"

namespace morvinta::http {
namespace {

using namespace std::chrono_literals;
using harness::RawConnection;

// An application whose "/wait" requests wait, as sign-ins wait in a waiting
// room, until one is shed (answered 503) or all are let go; every other
// request is answered at once.
class WaitingRoom {
 public:
  HttpServer::Application app() {
    return [this](Request& r) {
      if (r.path != "/wait") return Response::text(200, "ok");
      std::unique_lock lock(mutex_);
      ++waiting_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_ || to_shed_ > 0; });
      --waiting_;
      if (released_) return Response::text(200, "ok");
      --to_shed_;
      auto busy = Response::text(503, "shed");
      busy.headers.add("Connection", "close");
      return busy;
    };
  }
  // Sheds one waiter; false when none waits.
  bool shed_one() {
    std::lock_guard lock(mutex_);
    if (waiting_ <= to_shed_) return false;
    ++to_shed_;
    cv_.notify_all();
    return true;
  }
  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }
  // Lets every waiter go, answered 200.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t waiting_ = 0;
  std::size_t to_shed_ = 0;
  bool released_ = false;
};

constexpr const char* kWait = "GET /wait HTTP/1.1\r\nHost: x\r\n\r\n";
constexpr const char* kAsk = "GET /ask HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

// Answered as the goal has it: 200, or 503 with Retry-After.
bool answered(RawConnection& connection) {
  try {
    const auto reply = connection.read_reply();
    return reply.status == 200 || (reply.status == 503 && reply.has("retry-after"));
  } catch (const std::exception&) {
    return false;
  }
}

TEST(FullPlaces, NewcomersAreTakenInAtOnceWhileTheWaitingRoomsLockIsHeldAndTheFloodGoesOn) {
  WaitingRoom room;
  // The lock a request holds in the waiting room (a sweep of those gone,
  // say): shedding waits for it.
  std::mutex room_lock;
  auto options = RunningServer::small_options();
  options.worker_threads = 64;
  options.max_connections = 32;
  options.reserved_connections = 16;
  options.max_connections_per_address = 64;
  options.shed_waiter = [&] {
    std::lock_guard lock(room_lock);
    return room.shed_one();
  };
  RunningServer server(room.app(), options);
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int i = 0; i < 32; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(server.port(), false, "127.0.1." + std::to_string(1 + i % 8)));
    waiting.back()->send(kWait);
  }
  ASSERT_TRUE(harness::eventually([&] { return room.waiting() == 32; })) << "every place held by a waiter";
  // The lock is held for long; meanwhile the flood goes on (from the same
  // 8 addresses, some 40 a second) and newcomers arrive between its
  // requests. A newcomer that waited for the lock is answered only once it
  // is let go.
  std::atomic<bool> held = false;
  std::atomic<bool> done = false;
  std::thread holder([&] {
    std::lock_guard lock(room_lock);
    held = true;
    for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(50ms);
    held = false;
  });
  ASSERT_TRUE(harness::eventually([&] { return held.load(); }));
  std::vector<std::unique_ptr<RawConnection>> flood;
  std::thread flooder([&] {
    for (int i = 0; !done && i < 200; ++i) {
      flood.push_back(std::make_unique<RawConnection>(server.port(), false, "127.0.1." + std::to_string(1 + i % 8)));
      flood.back()->try_send(kWait);
      std::this_thread::sleep_for(25ms);
    }
  });
  int newcomers_answered = 0;
  int answered_while_held = 0;
  for (int i = 0; i < 12; ++i) {
    RawConnection newcomer(server.port(), false, "127.0.2." + std::to_string(1 + i));
    newcomer.send(kAsk);
    newcomers_answered += answered(newcomer);
    answered_while_held += held.load();
    std::this_thread::sleep_for(50ms);
  }
  done = true;
  flooder.join();
  holder.join();
  EXPECT_EQ(newcomers_answered, 12);
  EXPECT_EQ(answered_while_held, 12) << "newcomers waited for the waiting room's lock";
  room.release();
  // Each of the first waiters gets its answer too (the shed ones 503).
  int waiters_answered = 0;
  for (auto& c : waiting) waiters_answered += answered(*c);
  EXPECT_EQ(waiters_answered, 32);
}

TEST(FullPlaces, WithEveryPlaceHeldAtThePasswordGateNewcomersAreAnsweredWhileTheFloodGoesOn) {
  harness::ApiHarnessOptions options;
  options.places = std::array<std::size_t, 3>{48, 16, 48};
  harness::ApiHarness api(options);
  const auto session = api.session_headers(api.add_user("reader"));
  const std::string me = "GET /api/v1/auth/me HTTP/1.1\r\nHost: x\r\nConnection: close\r\nx-session-id: " +
                         session.begin()->second + "\r\n\r\n";
  auto& gate = *api.state().passwords;
  harness::HeldGate held_gate(gate);
  // Wrong sign-ins from 8 proxy addresses, each from a network of its own,
  // waiting at the gate (every check held) until they hold every place;
  // then more keep coming, some 40 a second, while newcomers ask.
  int sent = 0;
  std::vector<std::unique_ptr<RawConnection>> flood;
  const auto next = [&] {
    flood.push_back(std::make_unique<RawConnection>(api.port(), false, "127.0.1." + std::to_string(1 + sent % 8)));
    flood.back()->try_send(harness::login_request("guess" + std::to_string(sent), "wrong-password",
                                                  "X-Forwarded-For: 10.7." + std::to_string(sent) + ".1\r\n"));
    ++sent;
  };
  while (sent < 48) next();
  ASSERT_TRUE(harness::eventually([&] { return gate.waiting() >= 40; }));
  std::atomic<bool> done = false;
  std::thread flooder([&] {
    while (!done && sent < 48 + 120) {
      next();
      std::this_thread::sleep_for(25ms);
    }
  });
  int newcomers_answered = 0;
  for (int i = 0; i < 10; ++i) {
    RawConnection newcomer(api.port(), false, "127.0.2." + std::to_string(1 + i));
    newcomer.send(me);
    newcomers_answered += answered(newcomer);
    std::this_thread::sleep_for(100ms);
  }
  done = true;
  flooder.join();
  EXPECT_EQ(newcomers_answered, 10);
  held_gate.release();
}

TEST(FullPlaces, ANewcomerWhoseHeadHasArrivedIsAnsweredWhenNoPlaceCanBeMade) {
  WaitingRoom room;
  auto options = RunningServer::small_options();
  options.max_connections = 4;
  options.reserved_connections = 0;
  RunningServer server(room.app(), options);
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(server.port()));
    waiting.back()->send(kWait);
  }
  ASSERT_TRUE(harness::eventually([&] { return room.waiting() == 4; }));
  // Every place is being served and nothing can be shed: the newcomer
  // cannot stay, but its request has come, and is answered busy.
  RawConnection newcomer(server.port());
  newcomer.send(kAsk);
  const auto reply = newcomer.read_reply();
  EXPECT_EQ(reply.status, 503);
  EXPECT_TRUE(reply.has("retry-after"));
  room.release();
  for (auto& c : waiting) EXPECT_EQ(c->read_reply().status, 200);
}

TEST(FullPlaces, AConnectionClosedForRoomInABatchAnswersTheHeadThatHasArrivedUnread) {
  // One I/O thread, held while a head is told whose it is: meanwhile the
  // connection waiting for its first request receives its head unread,
  // and a batch of newcomers comes that will close it for room.
  std::mutex io_mutex;
  std::condition_variable io_cv;
  bool io_held = false;
  bool io_release = false;
  auto options = RunningServer::small_options();
  options.io_threads = 1;
  options.max_connections = 6;
  options.reserved_connections = 0;
  options.caller = [&](const Request& head) -> std::optional<std::string> {
    if (head.path == "/block") {
      std::unique_lock lock(io_mutex);
      io_held = true;
      io_cv.notify_all();
      io_cv.wait(lock, [&] { return io_release; });
    }
    return std::string("someone");
  };
  RunningServer server([](Request&) { return Response::text(200, "ok"); }, options);
  // Four idle connections, then the one whose request comes late; all of
  // them wait for a first byte longer than a newcomer gives way to.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<RawConnection>(server.port()));
  RawConnection late(server.port());
  RawConnection blocker(server.port());
  std::this_thread::sleep_for(1200ms);
  blocker.send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
  {
    std::unique_lock lock(io_mutex);
    ASSERT_TRUE(io_cv.wait_for(lock, 10s, [&] { return io_held; }));
  }
  late.send(kAsk);
  std::vector<std::unique_ptr<RawConnection>> batch;
  for (int i = 0; i < 8; ++i) {
    batch.push_back(std::make_unique<RawConnection>(server.port()));
    batch.back()->send(kAsk);
  }
  std::this_thread::sleep_for(100ms);  // all of it in the kernel's buffers
  {
    std::lock_guard lock(io_mutex);
    io_release = true;
  }
  io_cv.notify_all();
  EXPECT_TRUE(answered(late)) << "the request that had arrived was closed unanswered";
  EXPECT_EQ(blocker.read_reply().status, 200);
}

TEST(FullPlaces, AFailingStepOfTheSheddingThreadIsLoggedAndTheServerGoesOn) {
  WaitingRoom room;
  // The first shed fails with an error, the second with something that is
  // no std::exception at all; those after shed as they should.
  std::atomic<int> calls = 0;
  std::atomic<int> shed = 0;
  auto options = RunningServer::small_options();
  options.worker_threads = 64;
  options.max_connections = 32;
  options.reserved_connections = 16;
  options.max_connections_per_address = 64;
  options.shed_waiter = [&]() -> bool {
    const int call = ++calls;
    if (call == 1) throw std::runtime_error("the waiting room's lock is broken");
    if (call == 2) throw 42;
    const bool one = room.shed_one();
    shed += one;
    return one;
  };
  RunningServer server(room.app(), options);
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int i = 0; i < 32; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(server.port(), false, "127.0.1." + std::to_string(1 + i % 8)));
    waiting.back()->send(kWait);
  }
  ASSERT_TRUE(harness::eventually([&] { return room.waiting() == 32; })) << "every place held by a waiter";
  // Newcomers, each owed a shed: the first two sheds fail, and the server
  // (its shedding thread with it) goes on.
  int newcomers_answered = 0;
  for (int i = 0; i < 8; ++i) {
    RawConnection newcomer(server.port(), false, "127.0.2." + std::to_string(1 + i));
    newcomer.send(kAsk);
    newcomers_answered += answered(newcomer);
  }
  EXPECT_EQ(newcomers_answered, 8);
  EXPECT_TRUE(harness::eventually([&] { return calls.load() >= 3 && shed.load() >= 1; }))
      << "the shedding thread ended at the failing step";
  room.release();
  int waiters_answered = 0;
  for (auto& c : waiting) waiters_answered += answered(*c);
  EXPECT_EQ(waiters_answered, 32);
  // And the server still answers.
  RawConnection later(server.port(), false, "127.0.3.1");
  later.send(kAsk);
  EXPECT_TRUE(answered(later));
}

}  // namespace
}  // namespace morvinta::http
