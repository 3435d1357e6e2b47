#pragma once
// Work that may be set aside while it waits and run again from its start
// when its turn comes, so that waiting costs no thread: whoever runs the
// work (the HTTP server, for a request) says so by a RerunScope around each
// run. A wait that sets the work aside (say, for a place at the password
// gate) keeps the work's Rerun, throws SetAside, and later calls run_again
// with what the waiting won (the place), which the next run finds through
// take_held(). Only work that has changed nothing before it waits may be set
// aside: each waiter asks for it explicitly.
#include <any>
#include <memory>
#include <string>

namespace morvinta::core {

// Thrown through the work when it has been set aside; not an error, and
// deliberately no std::exception, so that no handler takes it for one.
struct SetAside {};

// What a wait won for the work's next run (a place at a gate), released
// when the last holder lets go.
class Held {
 public:
  virtual ~Held() = default;
  // The wait ended without a turn (the work was shed to make room): the
  // work is answered as refused at once, without running it again.
  virtual bool refused() const { return false; }
};

// One piece of work that may run again. Shared between threads.
class Rerun {
 public:
  virtual ~Rerun() = default;
  // Queues the work to run again from its start, `held` (may be none) kept
  // for that run. Called once per time it was set aside, from any thread,
  // never under the waiter's own lock.
  virtual void run_again(std::shared_ptr<Held> held) = 0;
  // Nobody waits for the work's result any more (its client has gone).
  virtual bool gone() = 0;
  // Where the work comes from (a client's network), for the bounds on how
  // many may wait.
  virtual const std::string& origin() const = 0;
  // The whole the origin belongs to (the networks of one site: an IPv6
  // /48, an IPv4 /24), bounded as one as well; the origin itself unless
  // said.
  virtual const std::string& source() const { return origin(); }
  // The wider block the source lies in (the sites of one IPv6 /32, an IPv4
  // /16), which a flood of many sites shares; the source itself unless said.
  virtual const std::string& block() const { return source(); }
  // What a run learnt that the next must not ask again (a finished sign-on's
  // identity, say): kept across runs. Only the work's own runs touch it.
  std::any memo;
};

// Within its scope the thread runs `work`, with what an earlier wait won
// for this run. One per thread at a time.
class RerunScope {
 public:
  RerunScope(std::shared_ptr<Rerun> work, std::shared_ptr<Held> held);
  ~RerunScope();
  RerunScope(const RerunScope&) = delete;
  RerunScope& operator=(const RerunScope&) = delete;

 private:
  std::shared_ptr<Rerun> previous_work_;
  std::shared_ptr<Held> previous_held_;
};

// The work the thread runs, if it may be set aside; else none.
std::shared_ptr<Rerun> current_rerun();
// What an earlier wait won for this run; taken once (none afterwards).
std::shared_ptr<Held> take_held();

}  // namespace morvinta::core
