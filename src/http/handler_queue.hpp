#pragma once
// The handlers' queue: requests whose handler is to run wait here for a
// worker, in one line per caller, and the workers take the callers in turn.
// A caller runs at most `per_caller` handlers at once, so one caller's burst
// of heavy requests holds a few workers (and the database connections they
// use) while everyone else's requests are taken at once, each caller's in
// the order they came. Shared between threads.
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <condition_variable>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/http.hpp"

namespace morvinta::http {

// Who a request counts as in the queue, known from its head alone without a
// look-up: the credential it carries (a session token or an API key, each a
// secret, so no one else's line can be joined), else its client's address
// (the socket peer). A made-up credential costs nothing but a line of its
// own, and its request is refused at once where a sign-in is needed.
std::string caller_of(const Request& head);

class HandlerQueue {
 public:
  struct Limits {
    std::size_t workers = 64;
    // Handlers one caller may run at once; the rest of its requests wait
    // their turn. Below the database's connections, so that another caller
    // always finds one free.
    std::size_t per_caller = 4;
  };
  using Job = std::function<void()>;

  explicit HandlerQueue(Limits limits);
  // Stops as stop() does.
  ~HandlerQueue();
  HandlerQueue(const HandlerQueue&) = delete;
  HandlerQueue& operator=(const HandlerQueue&) = delete;

  // Queues `job` behind the jobs of `caller`; a worker runs it in the
  // caller's turn. After stop() the job is dropped unrun.
  void push(const std::string& caller, Job job);
  // Lets the running jobs finish and the workers end; jobs still waiting
  // are dropped unrun. Not from a job.
  void stop();
  // Jobs waiting for their turn.
  std::size_t waiting() const;

 private:
  struct Caller {
    std::deque<Job> jobs;
    std::size_t running = 0;
    bool in_turn = false;  // listed in turns_
  };

  void work();
  // Lists the caller for a turn when it has a job waiting and room to run
  // it. REQUIRES: mutex_ held.
  void offer_turn(const std::string& name, Caller& caller);

  const Limits limits_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::unordered_map<std::string, Caller> callers_;
  // Callers that may run a job now, in the order of their turns.
  std::list<std::string> turns_;
  std::size_t waiting_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace morvinta::http
