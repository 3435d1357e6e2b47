// The handlers' queue takes callers in turn: one caller's burst holds at
// most its share of the workers, and another caller's request starts at once
// instead of waiting behind it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/handler_queue.hpp"

namespace morvinta::http {
namespace {

using namespace std::chrono_literals;

// Jobs that wait until opened, counting how many of each caller run at once.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int running_a = 0;
  int most_a = 0;
  int ran_a = 0;
  bool b_ran = false;

  void job_a() {
    std::unique_lock lock(mutex);
    ++running_a;
    most_a = std::max(most_a, running_a);
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
    --running_a;
    ++ran_a;
    changed.notify_all();
  }
  template <class Condition>
  bool wait_for(Condition condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return condition(); });
  }
};

TEST(HandlerQueue, ACallersBurstHoldsItsShareAndAnotherCallerStartsAtOnce) {
  HandlerQueue queue({8, 3});
  Gate gate;
  for (int i = 0; i < 40; ++i) queue.push("credential a", [&gate] { gate.job_a(); });
  ASSERT_TRUE(gate.wait_for([&] { return gate.running_a == 3; }));
  std::this_thread::sleep_for(50ms);  // room for a fourth to start, were it let
  EXPECT_EQ(gate.most_a, 3) << "one caller ran more than its share";
  EXPECT_EQ(queue.waiting(), 37u);

  // Another caller's job runs while every one of the first caller's waits.
  queue.push("address 10.0.0.2", [&gate] {
    std::lock_guard lock(gate.mutex);
    gate.b_ran = true;
    gate.changed.notify_all();
  });
  EXPECT_TRUE(gate.wait_for([&] { return gate.b_ran; }));
  EXPECT_EQ(gate.ran_a, 0);

  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  EXPECT_TRUE(gate.wait_for([&] { return gate.ran_a == 40; }));
  EXPECT_EQ(gate.most_a, 3);
}

TEST(HandlerQueue, CallersWithWaitingJobsTakeTurns) {
  // One worker: the order of the jobs run is the order of the turns.
  HandlerQueue queue({1, 1});
  std::mutex mutex;
  std::condition_variable started;
  bool first_started = false;
  bool release = false;
  std::vector<std::string> order;
  queue.push("x", [&] {
    std::unique_lock lock(mutex);
    first_started = true;
    started.notify_all();
    started.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(started.wait_for(lock, 10s, [&] { return first_started; }));
  }
  for (int i = 0; i < 3; ++i) {
    queue.push("a", [&, i] {
      std::lock_guard lock(mutex);
      order.push_back("a" + std::to_string(i));
    });
  }
  queue.push("b", [&] {
    std::lock_guard lock(mutex);
    order.push_back("b0");
  });
  queue.push("c", [&] {
    std::lock_guard lock(mutex);
    order.push_back("c0");
  });
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  started.notify_all();
  for (int i = 0; i < 500 && queue.waiting() > 0; ++i) std::this_thread::sleep_for(10ms);
  queue.stop();
  EXPECT_EQ(order, (std::vector<std::string>{"a0", "b0", "c0", "a1", "a2"}));
}

TEST(HandlerQueue, AStopDropsTheJobsStillWaiting) {
  std::atomic<int> ran = 0;
  {
    HandlerQueue queue({1, 1});
    std::atomic<bool> release = false;
    queue.push("a", [&] {
      while (!release) std::this_thread::sleep_for(1ms);
      ++ran;
    });
    for (int i = 0; i < 5; ++i) queue.push("b", [&] { ++ran; });
    std::this_thread::sleep_for(20ms);
    std::thread releaser([&] {
      std::this_thread::sleep_for(20ms);
      release = true;
    });
    queue.stop();
    releaser.join();
  }
  EXPECT_LE(ran.load(), 2) << "jobs waiting at the stop ran after it";
}

TEST(HandlerQueue, ACallerIsKnownByItsCredentialElseByItsAddress) {
  auto head = [](std::vector<std::pair<std::string, std::string>> headers, std::string peer) {
    Request r;
    for (auto& [name, value] : headers) r.headers.add(name, value);
    r.peer_ip = std::move(peer);
    return r;
  };
  const auto session_a = caller_of(head({{"x-session-id", "s-1"}}, "10.0.0.1"));
  EXPECT_EQ(session_a, caller_of(head({{"x-session-id", "s-1"}}, "10.0.0.9")));
  EXPECT_NE(session_a, caller_of(head({{"x-session-id", "s-2"}}, "10.0.0.1")));
  EXPECT_EQ(caller_of(head({{"authorization", "Bearer k-1"}}, "10.0.0.1")),
            caller_of(head({{"authorization", "Bearer k-1"}}, "10.0.0.2")));
  // Without a credential, the socket peer; a forwarded address is no one's word.
  EXPECT_EQ(caller_of(head({}, "10.0.0.1")), caller_of(head({{"x-forwarded-for", "10.0.0.7"}}, "10.0.0.1")));
  EXPECT_NE(caller_of(head({}, "10.0.0.1")), caller_of(head({}, "10.0.0.2")));
  // No credential can stand for an address.
  EXPECT_NE(caller_of(head({{"x-session-id", "10.0.0.1"}}, "10.0.0.2")), caller_of(head({}, "10.0.0.1")));
}

}  // namespace
}  // namespace morvinta::http
