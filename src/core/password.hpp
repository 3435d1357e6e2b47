#pragma once
// Password hashing for users and API keys: Argon2id in the PHC string format.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/rerun.hpp"
#include "core/work_share.hpp"

namespace morvinta::core {

inline constexpr std::size_t kMinPasswordCharacters = 6;

// The one rule for every password a person is given (the first
// administrator's from the environment, set-up, creation, set, reset,
// change, invitation): at least kMinPasswordCharacters characters (not
// bytes: "€€" is two) and not only white space. Text that is not valid
// UTF-8 fails it.
bool meets_password_rule(std::string_view password);

// Argon2id v19, m=19456 KiB, t=2, p=1, 16-byte random salt, 32-byte hash, as
// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>". Throws ApiError::Internal
// ("Password hashing failed: " + the library's text) when hashing fails.
std::string hash_password(std::string_view password);

// True when `password` matches a PHC string of any Argon2 variant; the
// parameters and salt are read from the string. A malformed hash is false.
bool verify_password(std::string_view password, std::string_view phc_hash);

// What a check waits for besides a place at the gate: room under the limits
// of the tries it belongs to (the sign-in limits, say, where the failures and
// the tries in flight together stay within the allowance, so that tries
// arriving together wait for those ahead instead of being refused or
// counted as failures before they ran). Asked, taken and given back under
// the gate's lock, so that no two turns race for the last room: these take
// no lock of their own and cost the same however many wait.
class CheckRoom {
 public:
  enum class Answer {
    Start,   // room now
    Wait,    // room once checks in flight end
    Refuse,  // no room: the limit is reached
  };
  virtual ~CheckRoom() = default;
  virtual Answer ask() = 0;
  // Takes the room ask() found.
  virtual void take() = 0;
  // Counts the check's outcome (it matched, did not, or never ran) once it
  // is over: outside the gate's lock, before give_back, so that the room
  // is never seen free without the outcome counted.
  virtual void count(std::optional<bool> /*matched*/) {}
  // Gives the room back once the check is over and counted.
  virtual void give_back(std::optional<bool> matched) = 0;
};

// Too many wait at the gate already: from the caller's origin (a client's
// network) or its source, or in all (the check was shed to make room).
class GateFull : public std::runtime_error {
 public:
  explicit GateFull(bool from_origin)
      : std::runtime_error(from_origin ? "too many password checks wait from one network"
                                       : "too many password checks wait"),
        from_origin_(from_origin) {}
  bool from_origin() const { return from_origin_; }

 private:
  bool from_origin_;
};

// Hashing and checking of passwords and API keys, a few at a time: each
// takes some 19 MiB and tens of milliseconds of CPU, so the number at once
// bounds the memory and the CPU of any flood of sign-ins, resets or key
// guesses. Those who wait are served fairly by their person
// (core::current_person): whoever runs the fewest first, of those alike the
// first to come, so that no one waits longer than those ahead of them take;
// a check whose room (CheckRoom) is not there yet lets those behind it pass.
// A wait that may be set aside (Wait::SetAside, in work that runs under a
// core::RerunScope) costs no thread: the work is set aside (core::SetAside)
// and run again once its place is won. Any other wait lends the thread's
// share of the server to others (core::OutsideWait), and ends when nobody
// waits for the work any more (core::work_abandoned: ApiError::Internal).
// Of those alike by their person, the ones whose source (core::Rerun::source)
// has the fewest checks running go first, then those whose block
// (core::Rerun::block) has the fewest, then the source whose last turn lies
// furthest back: a flood from one site, or from many sites of one block,
// passes one check at a time in front of anyone else.
// The number waiting is bounded per origin (core::Rerun::origin) and per
// source: beyond, GateFull(true) at once. When the room is full in all, one
// waiter is shed to make room for a newcomer, drawn at random among equals:
// of the blocks with the most waiting, the waiters of their sources with
// the most waiting, the newcomer counted among them as if it waited. Being
// newest is then no disadvantage. A waiter drawn learns GateFull(false); a
// newcomer drawn is refused, as one too many of its source (GateFull(true))
// where its source waits already, else as a shed waiter is. So a newcomer
// whose block and source wait with fewer than the largest always gets in.
// Whose turn it is and whom to shed are found through the waiters kept in
// the order of those rules, so that under the lock each costs a few steps
// however many wait (see the source).
// Shared between threads.
class PasswordGate {
 public:
  struct Limits {
    std::size_t slots = default_slots();
    std::size_t waiting_per_origin = 32;
    std::size_t waiting = 1024;
    std::size_t waiting_per_source = 64;
  };
  enum class Wait { Blocking, SetAside };

  // Half the hardware threads, from 2 to 4 at once: with the rest of a
  // loaded server that stays under 200 MB resident.
  static std::size_t default_slots();
  explicit PasswordGate(std::size_t slots = default_slots());
  explicit PasswordGate(Limits limits);
  ~PasswordGate();
  PasswordGate(const PasswordGate&) = delete;
  PasswordGate& operator=(const PasswordGate&) = delete;

  // As hash_password and verify_password, each in its turn.
  std::string hash(std::string_view password, Wait wait = Wait::Blocking);
  bool verify(std::string_view password, std::string_view phc_hash, Wait wait = Wait::Blocking);
  // As verify, once `room` has room too; none when the room refuses it.
  // `settle` runs with the outcome before the room is given back (writing
  // what a failure costs, say, before another try may take the room).
  // REQUIRES: with Wait::SetAside, nothing the work did so far may be done
  // twice (it runs again from its start).
  std::optional<bool> verify_within(std::string_view password, std::string_view phc_hash,
                                    std::shared_ptr<CheckRoom> room, Wait wait = Wait::SetAside,
                                    const std::function<void(bool matched)>& settle = {});

  // Makes room for a newcomer elsewhere (a connection place): a waiter
  // drawn as above learns GateFull(false). False when none waits.
  bool shed_one();

  // Draws one of `count` equals: a number below it. For tests; the gate's
  // own is seeded from the system's random source.
  using Draw = std::function<std::size_t(std::size_t count)>;
  void draw_with(Draw draw);

  std::size_t slots() const { return limits_.slots; }
  // The most that have run at once so far, and those waiting now: for tests.
  std::size_t most_at_once() const;
  std::size_t waiting() const;

 private:
  struct Waiter;
  struct Ranks;
  class Place;
  class Shed;
  class Turn;
  using Reruns = std::vector<std::pair<std::shared_ptr<Rerun>, std::shared_ptr<Held>>>;
  using Waiters = std::list<std::shared_ptr<Waiter>>;
  // Who a check is: its person, and the source its work comes from.
  struct Who {
    PersonKey person = 0;
    std::string source;
    std::string block;
  };
  struct Entered {
    bool granted = false;
    Who who;
  };

  struct Entering;
  Entered enter(const std::shared_ptr<CheckRoom>& room, Wait wait);
  // The steps of enter(): a place an earlier wait of the same run won, a
  // place free now (or a refusal), else a wait in line. Each none when the
  // next step decides. REQUIRES: mutex_ held through `e.lock`.
  std::optional<Entered> spend_won_place(Place& held, const std::shared_ptr<CheckRoom>& room, const Who& me_who,
                                         Entering& e);
  std::optional<Entered> admit_now(const std::shared_ptr<CheckRoom>& room, const std::string& origin,
                                   const Who& me_who, Entering& e);
  Entered wait_for_place(const std::shared_ptr<CheckRoom>& room, Wait wait, const std::shared_ptr<Rerun>& rerun,
                         const std::string& origin, const Who& me_who, Entering& e);
  void leave(const Who& who, const std::shared_ptr<CheckRoom>& room, std::optional<bool> matched);
  // REQUIRES: mutex_ held.
  void count_in(const Who& who);
  void count_out(const Who& who);
  void remove_waiter(Waiters::iterator it);
  // Keeps the waiters' order (see Ranks) as they come and go and as the
  // counts it follows change. REQUIRES: mutex_ held.
  // A newcomer is ranked for the draw only (not `for_turns`).
  void rank_in(Waiter& w, bool for_turns);
  void rank_out(Waiter& w);
  // After the counts of `who` changed (count_in, count_out), or all.
  void rerank_running(const Who& who);
  void rerank_all();
  std::size_t waiting_of_source(const std::string& source) const;
  // The waiter to shed, drawn among equals (see the class); end() when none
  // waits, or when the draw falls on `newcomer` (then `newcomer_too_many`
  // says whether its own source waits already).
  Waiters::iterator drawn_of_largest(const Who* newcomer, bool* newcomer_too_many);
  // Removes the waiter, which learns GateFull(false): a set-aside one is
  // added to `reruns`, to be run again outside the lock.
  void shed(Waiters::iterator it, Reruns& reruns);
  // Drops the set-aside waiters (of the origin or source `of`, or all)
  // whose client has gone. Asking whether a client has gone looks at its
  // socket, so it is never done under the lock: the waiters are taken a few
  // at a time under it and looked at outside, so that however many wait,
  // the lock is held only for a few. A sweep of all that begins after the
  // caller asked serves it too: a flood of newcomers shares one.
  // REQUIRES: mutex_ not held.
  void sweep_gone(const std::string* of);
  // Hands the free places to the waiters whose turn it is; the set-aside
  // ones are returned, to be run again outside the lock.
  Reruns grant();
  static void run_again(Reruns reruns);

  const Limits limits_;
  mutable std::mutex mutex_;
  std::size_t running_ = 0;
  std::size_t most_ = 0;
  Waiters waiting_;  // in the order they came
  // Sweeps one at a time (see sweep_gone); where the current one has got
  // to in waiting_, kept valid as waiters leave. REQUIRES: mutex_ held.
  std::mutex sweeping_;
  std::atomic<std::uint64_t> sweeps_begun_{0};  // of all waiters; changed under sweeping_
  Waiters::iterator sweep_at_;
  std::unordered_map<std::string, std::size_t> waiting_by_origin_;
  // The waiters by source and block, in the orders grant() and
  // drawn_of_largest() look for. REQUIRES: mutex_ held.
  std::unique_ptr<Ranks> ranks_;
  std::uint64_t arrivals_ = 0;
  std::unordered_map<PersonKey, std::size_t> running_by_;
  std::unordered_map<std::string, std::size_t> running_by_source_;
  std::unordered_map<std::string, std::size_t> running_by_block_;
  Draw draw_;
  // The turn each source was last given, by a count of all turns given.
  std::unordered_map<std::string, std::uint64_t> last_turn_of_;
  std::uint64_t turns_ = 0;
};

}  // namespace morvinta::core
