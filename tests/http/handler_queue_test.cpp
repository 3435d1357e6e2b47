// The handlers' queue takes people in turn: a person alone may use every
// worker, another person's request starts at once instead of waiting
// behind them, and a job waiting on the outside world leaves its place.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/work_share.hpp"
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

TEST(HandlerQueue, APersonAloneUsesEveryWorkerAndANewcomerStartsAtOnce) {
  HandlerQueue queue({4, 1});
  Gate gate;
  for (int i = 0; i < 40; ++i) queue.push("user a", [&gate] { gate.job_a(); });
  ASSERT_TRUE(gate.wait_for([&] { return gate.running_a == 4; }));
  std::this_thread::sleep_for(50ms);  // room for a fifth to start, were it let
  EXPECT_EQ(gate.most_a, 4) << "the worker kept for newcomers went to one who runs jobs";
  EXPECT_EQ(queue.waiting(), 36u);

  // Another person's job runs while every one of the first person's waits.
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
  EXPECT_EQ(gate.most_a, 4);
}

TEST(HandlerQueue, AJobWaitingOutsideLeavesItsWorkerToTheNext) {
  // One worker: the second job runs only because the first steps out.
  HandlerQueue queue({1, 0});
  Gate gate;
  std::atomic<bool> second_ran = false;
  queue.push("address 10.0.0.1", [&gate] {
    const core::OutsideWait waiting;
    gate.job_a();
  });
  ASSERT_TRUE(gate.wait_for([&] { return gate.running_a == 1; }));
  queue.push("address 10.0.0.1", [&] {
    std::lock_guard lock(gate.mutex);
    second_ran = true;
    gate.changed.notify_all();
  });
  EXPECT_TRUE(gate.wait_for([&] { return second_ran.load(); }));
  // Once the second job has returned, nothing of that caller counts: the
  // first still waits outside.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (queue.running("address 10.0.0.1") != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(queue.running("address 10.0.0.1"), 0u) << "a job waiting outside still counts";
  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  EXPECT_TRUE(gate.wait_for([&] { return gate.ran_a == 1; }));
}

TEST(HandlerQueue, AnUnknownCredentialRunsOneJobUntilItIsKnownToBeAPersons) {
  HandlerQueue queue({4, 0});
  Gate gate;
  std::atomic<int> later = 0;
  std::atomic<bool> tell = false;
  queue.push("credential s-1", [&] {
    while (!tell) std::this_thread::sleep_for(1ms);
    core::count_work_as("user u-1");
    gate.job_a();
  });
  for (int i = 0; i < 3; ++i) queue.push("credential s-1", [&] { ++later; });
  std::this_thread::sleep_for(50ms);  // room for the others to start, were they let
  EXPECT_EQ(later.load(), 0) << "a credential nobody is known by ran more than one job";
  tell = true;
  ASSERT_TRUE(gate.wait_for([&] { return gate.running_a == 1; }));
  // The job now counts as the user's (the others, let go, may be running
  // beside it for a moment).
  EXPECT_GE(queue.running("user u-1"), 1u);
  EXPECT_EQ(queue.running("credential s-1"), 0u);
  // Known now: the jobs that waited under the credential run as the user's.
  for (int i = 0; i < 500 && later < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(later.load(), 3);
  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  EXPECT_TRUE(gate.wait_for([&] { return gate.ran_a == 1; }));
}

TEST(HandlerQueue, CallersWithWaitingJobsTakeTurns) {
  // One worker: the order of the jobs run is the order of the turns.
  HandlerQueue queue({1, 0});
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
    HandlerQueue queue({1, 0});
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
  // Without a credential, the client address: a forwarded one is believed
  // only from the local proxy, and only the entry the proxy added.
  EXPECT_EQ(caller_of(head({}, "10.0.0.1")), caller_of(head({{"x-forwarded-for", "10.0.0.7"}}, "10.0.0.1")));
  EXPECT_EQ(caller_of(head({{"x-forwarded-for", "1.1.1.1, 10.0.0.7"}}, "127.0.0.1")),
            caller_of(head({{"x-forwarded-for", "2.2.2.2, 10.0.0.7"}}, "127.0.0.1")));
  EXPECT_NE(caller_of(head({{"x-forwarded-for", "10.0.0.7"}}, "127.0.0.1")),
            caller_of(head({{"x-forwarded-for", "10.0.0.8"}}, "127.0.0.1")));
  EXPECT_NE(caller_of(head({}, "10.0.0.1")), caller_of(head({}, "10.0.0.2")));
  // No credential can stand for an address.
  EXPECT_NE(caller_of(head({{"x-session-id", "10.0.0.1"}}, "10.0.0.2")), caller_of(head({}, "10.0.0.1")));
}

TEST(HandlerQueue, NewcomersDoNotHoldBackSomeoneServedBeforeThey) {
  // One worker, held by a first job of "user a" while a's second job and
  // then a stream of newcomers queue behind it.
  HandlerQueue queue({1, 0});
  Gate gate;
  std::mutex order_mutex;
  std::vector<std::string> order;
  const auto note = [&](std::string who) {
    std::lock_guard lock(order_mutex);
    order.push_back(std::move(who));
  };
  queue.push("user a", [&gate] { gate.job_a(); });
  ASSERT_TRUE(gate.wait_for([&] { return gate.running_a == 1; }));
  queue.push("user a", [&] { note("a"); });
  for (int i = 0; i < 5; ++i) {
    queue.push("address 10.0.1." + std::to_string(i), [&, i] { note("newcomer " + std::to_string(i)); });
  }
  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  ASSERT_TRUE(gate.wait_for([&] {
    std::lock_guard lock(order_mutex);
    return order.size() == 6;
  }));
  // a came before every newcomer: its turn comes first, not last.
  EXPECT_EQ(order.front(), "a");
}

}  // namespace
}  // namespace morvinta::http
