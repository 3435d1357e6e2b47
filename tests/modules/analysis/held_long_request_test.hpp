#pragma once
// A long request of the real server (a scenario's copy, a company's purge)
// held between two of its transactions at a place the test chooses, so that
// what other requests meet while it runs is the same on any machine: a
// gate in one of its transactions (a test-only SQL function on the pool's
// writing connection, called by a trigger the test makes) says it has come
// there, and a pause point holds it right after that transaction commits.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "analysis_world_test.hpp"
#include "storage-sqlite/pause_points.hpp"

namespace morvinta::analysis_test {

// test_write_gate() says it is there and returns once the test opens it,
// and no sooner than 400 ms after it came, past the quarter of a second a
// transaction of a long write runs alone, so that the write commits right
// after the statement that called it however fast or slow the machine is.
// Only its first call waits.
struct WriteGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false;
  bool open = false;

  void let_through() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }

  static void call(sqlite3_context* ctx, int, sqlite3_value**) {
    auto& gate = **static_cast<std::shared_ptr<WriteGate>*>(sqlite3_user_data(ctx));
    const auto earliest = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    {
      std::unique_lock lock(gate.mutex);
      if (gate.reached) {
        sqlite3_result_null(ctx);
        return;
      }
      gate.reached = true;
      gate.changed.notify_all();
      gate.changed.wait(lock, [&] { return gate.open; });
    }
    std::this_thread::sleep_until(earliest);
    sqlite3_result_null(ctx);
  }
};

// Sends `request` on a thread of its own and holds it at `point` after the
// transaction in which `gate_trigger` (SQL making a trigger that calls
// test_write_gate()) fired, while `meanwhile` runs; `reply` is its answer
// once it has gone on to its end. The hold is set while the request stands
// at the gate, so the commit it holds is the one right after the gate,
// whatever it committed before.
inline void hold_long_request(World& w, std::string_view point, const std::string& gate_trigger,
                              const std::function<HttpResult()>& request, const std::function<void()>& meanwhile,
                              HttpResult& reply) {
  const auto gate = std::make_shared<WriteGate>();
  {
    // Every write goes through the pool's writing connection; the
    // connection owns its copy of the pointer.
    auto writer = w.api.pool().acquire_writer();
    ASSERT_EQ(sqlite3_create_function_v2(
                  writer.db().getHandle(), "test_write_gate", 0, SQLITE_UTF8, new std::shared_ptr<WriteGate>(gate),
                  &WriteGate::call, nullptr, nullptr,
                  [](void* p) { delete static_cast<std::shared_ptr<WriteGate>*>(p); }),
              SQLITE_OK);
  }
  w.exec(gate_trigger);
  std::atomic<bool> answered{false};
  std::jthread sending;  // joined after the gate opens and the hold ends, also when an assertion fails
  struct Opens {
    WriteGate& gate;
    ~Opens() { gate.let_through(); }
  } opens{*gate};
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  sending = std::jthread([&] {
    reply = request();
    answered = true;
  });
  const auto answer = [&] { return answered ? std::to_string(reply.status) + " " + reply.body : "no answer"; };
  {
    std::unique_lock lock(gate->mutex);
    while (!gate->changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return gate->reached; }) &&
           !answered && std::chrono::steady_clock::now() < until) {
    }
    ASSERT_TRUE(gate->reached) << "the request never came to its gate: " << answer();
  }
  storage::PausePoints::Hold between(w.api.pool().pause_points(), std::string(point));
  gate->let_through();
  bool held = false;
  while (!(held = between.wait_reached(std::chrono::milliseconds(20))) && !answered &&
         std::chrono::steady_clock::now() < until) {
  }
  ASSERT_TRUE(held) << "the request did not stop after its gate: " << answer();
  meanwhile();
  EXPECT_FALSE(answered) << "the request answered while it was held";
  between.release();
  sending.join();
}

}  // namespace morvinta::analysis_test
