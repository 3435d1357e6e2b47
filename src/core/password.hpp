#pragma once
// Password hashing for users and API keys: Argon2id in the PHC string format.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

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

// Hashing and checking of passwords and API keys, a few at a time: each
// takes some 19 MiB and tens of milliseconds of CPU, so the number at once
// bounds the memory and the CPU of any flood of sign-ins, resets or key
// guesses. Those who wait are served fairly by their person
// (core::current_person): whoever runs the fewest first, of those alike the
// first to come, so that no one waits longer than those ahead of them take. A wait lends the thread's
// share of the server to others (core::OutsideWait), and ends when nobody
// waits for the work any more (core::work_abandoned: ApiError::Internal).
// Shared between threads.
class PasswordGate {
 public:
  // Half the hardware threads, from 2 to 4 at once: with the rest of a
  // loaded server that stays under 200 MB resident.
  static std::size_t default_slots();
  explicit PasswordGate(std::size_t slots = default_slots());

  // As hash_password and verify_password, each in its turn.
  std::string hash(std::string_view password);
  bool verify(std::string_view password, std::string_view phc_hash);

  std::size_t slots() const { return slots_; }
  // The most that have run at once so far: for tests.
  std::size_t most_at_once() const;

 private:
  struct Waiter {
    std::condition_variable cv;
    PersonKey person = 0;
    bool granted = false;
  };
  class Turn;
  void enter();
  void leave(PersonKey person);
  // REQUIRES: mutex_ held.
  std::deque<Waiter*>::iterator next_waiter();
  void grant_next();

  const std::size_t slots_;
  mutable std::mutex mutex_;
  std::size_t running_ = 0;
  std::size_t most_ = 0;
  std::deque<Waiter*> waiting_;
  std::unordered_map<PersonKey, std::size_t> running_by_;
};

}  // namespace morvinta::core
