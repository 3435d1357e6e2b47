#pragma once
// The handlers' queue: requests whose handler is to run wait here for a
// worker, in one line per person, and each free worker goes to the person
// running the fewest jobs (of those alike, the one whose turn, or else whose
// arrival, is longest ago), each person's jobs in the order they came. A
// newcomer ranks from its arrival, not ahead of everyone: a stream of new
// people never holds back someone who had a turn before they came. Nobody is capped: a
// person alone may use every worker, and a share limits them only while
// others wait, since whoever comes next takes the next free worker. A few
// workers on top are kept for people with nothing running, so that a
// newcomer starts at once even while another's burst holds all the rest.
// A job waiting on the outside world (see core::OutsideWait) steps out of
// the count meanwhile, and another worker takes its place. Shared between
// threads.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/http.hpp"

namespace morvinta::http {

// Who a request counts as in the queue, known from its head alone without a
// look-up: the credential it carries (a session token or an API key, each a
// secret, so no one else's line can be joined), else its client's address
// (client_address). A made-up credential costs nothing but a line of its
// own, and its request is refused at once where a sign-in is needed. Once
// signed in, a request counts as its user (see People); until a credential
// is known to be someone's, its requests run one at a time.
std::string caller_of(const Request& head);

class HandlerQueue {
 public:
  struct Limits {
    // Jobs running at once, those waiting on the outside world not counted.
    std::size_t workers = 64;
    // On top of those, for people with no job running.
    std::size_t newcomer_workers = 8;
    // Jobs that may wait on the outside world at once without counting; a
    // job beyond them keeps its worker while it waits.
    std::size_t outside_most = 128;
  };
  using Job = std::function<void()>;
  // Asked by the job's own thread (see core::work_abandoned): nobody waits
  // for the job's result any more.
  using Abandoned = std::function<bool()>;

  explicit HandlerQueue(Limits limits);
  // Stops as stop() does.
  ~HandlerQueue();
  HandlerQueue(const HandlerQueue&) = delete;
  HandlerQueue& operator=(const HandlerQueue&) = delete;

  // Queues `job` behind the jobs of `caller`; a worker runs it in the
  // caller's turn, under a core::WorkScope whose count_as moves it (and the
  // caller's waiting jobs) to another person's line. After stop() the job is
  // dropped unrun. `first`: ahead of the caller's other waiting jobs (one
  // that already waited its turn elsewhere).
  void push(const std::string& caller, Job job, Abandoned abandoned = {}, bool first = false);
  // Lets the running jobs finish and the workers end; jobs still waiting
  // are dropped unrun. Not from a job.
  void stop();
  // Jobs waiting for their turn.
  std::size_t waiting() const;
  // Jobs of `caller` running now (waiting outside not counted): for tests.
  std::size_t running(const std::string& caller) const;

 private:
  struct Entry {
    Job job;
    Abandoned abandoned;
  };
  struct Line {
    std::deque<Entry> jobs;
    std::size_t running = 0;
    // The turn it last had, else the turns handed out when it came.
    std::uint64_t last_turn = 0;
    std::uint64_t arrival = 0;    // of those alike, the first to come first
  };
  class Running;
  using Lines = std::unordered_map<std::string, Line>;

  void work();
  // The line of `name`, made when missing. REQUIRES: mutex_ held.
  Line& line_of(const std::string& name);
  // The line whose job a free worker runs next; end when none may start.
  // REQUIRES: mutex_ held.
  Lines::iterator next_line();
  // A worker for a job that may start: an idle one woken, else a new one.
  // REQUIRES: mutex_ held.
  void offer_work();
  void start_thread();
  // The job ended or left `name`'s line. REQUIRES: mutex_ held.
  void leave_line(const std::string& name);

  const Limits limits_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  Lines lines_;
  std::size_t waiting_ = 0;
  std::size_t active_ = 0;   // running, counted
  std::size_t outside_ = 0;  // running, stepped out while waiting outside
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;     // threads waiting for a job
  std::uint64_t turns_ = 0;
  std::uint64_t arrivals_ = 0;
  bool stopping_ = false;
};

}  // namespace morvinta::http
