#pragma once
// Holds every place of a password gate until released, so that the checks
// that come meanwhile all wait: what a test then sees of the waiting room
// does not hang on how fast this machine hashes against how fast the
// server takes the requests in.
#include <atomic>
#include <cstddef>
#include <future>
#include <thread>
#include <vector>

#include "core/password.hpp"
#include "support/waits.hpp"

namespace morvinta::harness {

class HeldGate {
 public:
  explicit HeldGate(core::PasswordGate& gate) {
    const auto hash = core::hash_password("held");
    for (std::size_t i = 0; i < gate.slots(); ++i) {
      holders_.emplace_back([&gate, hash, this] {
        gate.verify_within("held", hash, nullptr, core::PasswordGate::Wait::Blocking, [this](bool) {
          ++holding_;
          released_.wait();
        });
      });
    }
    eventually([&] { return holding_ >= gate.slots(); });
  }
  ~HeldGate() { release(); }
  HeldGate(const HeldGate&) = delete;
  HeldGate& operator=(const HeldGate&) = delete;

  // The places held now: every one of the gate's once constructed.
  std::size_t holding() const { return holding_; }
  // Gives every place back and waits for the holders to end.
  void release() {
    if (holders_.empty()) return;
    release_.set_value();
    for (auto& t : holders_) t.join();
    holders_.clear();
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<std::size_t> holding_ = 0;
  std::vector<std::thread> holders_;
};

}  // namespace morvinta::harness
