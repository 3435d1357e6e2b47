#include "core/password.hpp"

#include <argon2.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <tuple>
#include <vector>

#include "core/api_error.hpp"
#include "core/text.hpp"

namespace morvinta::core {

namespace {

constexpr std::uint32_t kTimeCost = 2;
constexpr std::uint32_t kMemoryKiB = 19456;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltLength = 16;
constexpr std::size_t kHashLength = 32;

[[noreturn]] void hashing_failed(const char* why) {
  throw ApiError::internal(std::string("Password hashing failed: ") + why);
}

}  // namespace

std::string hash_password(std::string_view password) {
  std::array<unsigned char, kSaltLength> salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) hashing_failed("secure random source failed");
  std::vector<char> encoded(argon2_encodedlen(kTimeCost, kMemoryKiB, kLanes, kSaltLength, kHashLength, Argon2_id) + 1);
  const int rc = argon2id_hash_encoded(kTimeCost, kMemoryKiB, kLanes, password.data(), password.size(), salt.data(),
                                       salt.size(), kHashLength, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) hashing_failed(argon2_error_message(rc));
  return std::string(encoded.data());
}

bool verify_password(std::string_view password, std::string_view phc_hash) {
  argon2_type type;
  if (phc_hash.rfind("$argon2id$", 0) == 0) {
    type = Argon2_id;
  } else if (phc_hash.rfind("$argon2i$", 0) == 0) {
    type = Argon2_i;
  } else if (phc_hash.rfind("$argon2d$", 0) == 0) {
    type = Argon2_d;
  } else {
    return false;
  }
  const std::string encoded(phc_hash);  // the library wants a terminated string
  return argon2_verify(encoded.c_str(), password.data(), password.size(), type) == ARGON2_OK;
}

bool meets_password_rule(std::string_view password) {
  return is_valid_utf8(password) && utf8_length(password) >= kMinPasswordCharacters && !trim_unicode(password).empty();
}

// One turn at the gate, held for its life.
class PasswordGate::Turn {
 public:
  explicit Turn(PasswordGate& gate) : gate_(gate), person_(current_person()) { gate_.enter(); }
  ~Turn() { gate_.leave(person_); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

 private:
  PasswordGate& gate_;
  PersonKey person_;
};

std::size_t PasswordGate::default_slots() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 6);
}

PasswordGate::PasswordGate(std::size_t slots) : slots_(std::max<std::size_t>(1, slots)) {}

std::string PasswordGate::hash(std::string_view password) {
  const Turn turn(*this);
  return hash_password(password);
}

bool PasswordGate::verify(std::string_view password, std::string_view phc_hash) {
  const Turn turn(*this);
  return verify_password(password, phc_hash);
}

std::size_t PasswordGate::most_at_once() const {
  std::lock_guard lock(mutex_);
  return most_;
}

std::deque<PasswordGate::Waiter*>::iterator PasswordGate::next_waiter() {
  auto best = waiting_.end();
  std::tuple<std::size_t, std::uint64_t> best_rank{};
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    const auto running = running_by_.find((*it)->person);
    const auto served = served_.find((*it)->person);
    const std::tuple<std::size_t, std::uint64_t> rank{running == running_by_.end() ? 0 : running->second,
                                                      served == served_.end() ? 0 : served->second};
    // Strictly better only: of those alike, the first to come.
    if (best == waiting_.end() || rank < best_rank) {
      best = it;
      best_rank = rank;
    }
  }
  return best;
}

void PasswordGate::grant_next() {
  while (running_ < slots_ && !waiting_.empty()) {
    const auto next = next_waiter();
    Waiter* waiter = *next;
    waiting_.erase(next);
    waiter->granted = true;
    ++running_;
    ++running_by_[waiter->person];
    if (served_.size() >= 4096) served_.clear();
    served_[waiter->person] = ++turns_;
    most_ = std::max(most_, running_);
    waiter->cv.notify_one();  // under the mutex: the waiter cannot be gone before it
  }
}

void PasswordGate::enter() {
  const PersonKey person = current_person();
  std::unique_lock lock(mutex_);
  if (running_ < slots_ && waiting_.empty()) {
    ++running_;
    ++running_by_[person];
    if (served_.size() >= 4096) served_.clear();
    served_[person] = ++turns_;
    most_ = std::max(most_, running_);
    return;
  }
  Waiter me;
  me.person = person;
  waiting_.push_back(&me);
  lock.unlock();
  // Waiting holds nothing the request's person shares with others.
  const OutsideWait outside;
  lock.lock();
  while (!me.granted) {
    me.cv.wait_for(lock, std::chrono::milliseconds(100));
    if (!me.granted && work_abandoned()) {
      waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &me));
      lock.unlock();
      throw ApiError::internal("gave up waiting to check a password: the client has gone");
    }
  }
  lock.unlock();
}

void PasswordGate::leave(PersonKey person) {
  std::lock_guard lock(mutex_);
  --running_;
  if (const auto it = running_by_.find(person); it != running_by_.end() && --it->second == 0) running_by_.erase(it);
  grant_next();
}

}  // namespace morvinta::core
