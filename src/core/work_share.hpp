#pragma once
// Whom the calling thread works for, and how its work tells whoever handed
// it the thread what it is doing: that it is now known to be a person's (a
// request's user, once signed in), that it waits on the outside world (a
// mail server, a provider), or that nobody waits for its result any more
// (its client has gone). The HTTP handlers' queue sets the share for each
// job; the connection pool and the writer hand out what they hold by the
// person, so that one person's burst never keeps another waiting.
// Background work counts as nobody in particular (person 0).
#include <cstdint>
#include <string_view>

namespace morvinta::core {

using PersonKey = std::uint64_t;

// The key of a person's name ("user u-1", "address 203.0.113.7"); never 0.
PersonKey person_key(std::string_view person);

// Implemented by whoever hands out threads. Called from the working thread
// only, while its WorkScope lives.
class WorkShare {
 public:
  virtual ~WorkShare() = default;
  // The work is `person`'s from now on.
  virtual void count_as(std::string_view person) = 0;
  // The thread begins (ends) waiting on the outside world.
  virtual void step_out() = 0;
  virtual void step_in() = 0;
  // Nobody waits for the work's result any more.
  virtual bool abandoned() = 0;
};

// Within its scope the thread works under `share` for `person`. One per
// thread at a time. REQUIRES: `share` outlives the scope.
class WorkScope {
 public:
  WorkScope(WorkShare* share, PersonKey person);
  ~WorkScope();
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;

 private:
  WorkShare* previous_share_;
  PersonKey previous_person_;
};

// The person the thread works for now; 0 outside any scope.
PersonKey current_person();
// Sets it; for the share's own count_as.
void set_current_person(PersonKey person);
// Tells the thread's share, if any, that the work is `person`'s.
void count_work_as(std::string_view person);
// True when the thread's share says nobody waits for the work any more.
bool work_abandoned();

// For its life the thread waits on the outside world: what it holds for its
// person is lent to others meanwhile.
class OutsideWait {
 public:
  OutsideWait();
  ~OutsideWait();
  OutsideWait(const OutsideWait&) = delete;
  OutsideWait& operator=(const OutsideWait&) = delete;

 private:
  WorkShare* share_;
};

}  // namespace morvinta::core
