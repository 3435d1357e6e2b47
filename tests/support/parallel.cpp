/*
 * Sends requests from many threads, either released together by a latch or one long request beside
 * a series of others, and gathers the replies. Each thread writes only its own slot in vectors
 * sized beforehand, so no lock is needed.
 */
#include "support/parallel.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <latch>
#include <thread>

namespace morvinta::harness {

std::vector<HttpResult> in_parallel(std::size_t n, const std::function<HttpResult(std::size_t)>& send) {
  std::vector<HttpResult> results(n);
  std::vector<std::exception_ptr> failures(n);
  std::latch start(static_cast<std::ptrdiff_t>(n));
  {
    // The jthreads join at the end of this block, so every slot is filled before the failures and
    // results are read.
    std::vector<std::jthread> threads;
    threads.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        try {
          results[i] = send(i);
        } catch (...) {
          // An exception that left the thread's function would end the whole process, so it is
          // carried over and rethrown after the join.
          failures[i] = std::current_exception();
        }
      });
    }
  }
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return results;
}

BesideLong send_beside_long_request(const std::function<HttpResult()>& long_request,
                                    const std::function<bool()>& started, std::size_t others,
                                    const std::function<HttpResult(std::size_t)>& other) {
  auto running = std::async(std::launch::async, long_request);
  // A wait of zero only asks for the state, so a long request that ends early also ends the loop
  // below.
  const auto ended = [&] { return running.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; };
  while (!started() && !ended()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  BesideLong out;
  for (std::size_t i = 0; i < others; ++i) {
    if (!ended()) ++out.sent_while_running;
    out.others.push_back(other(i));
  }
  // Rethrows here whatever the long request threw.
  out.long_reply = running.get();
  return out;
}

std::size_t count_status(const std::vector<HttpResult>& results, int status) {
  return static_cast<std::size_t>(
      std::count_if(results.begin(), results.end(), [status](const HttpResult& r) { return r.status == status; }));
}

}  // namespace morvinta::harness
