// The room a password check waits for under the sign-in limits, which the
// gate asks under its own lock: it answers as a plain count of each key's
// attempts inside the window and of the tries in flight would, however the
// attempts came (out of order, expired, forgotten by a success).
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/rate_limiter.hpp"

namespace morvinta::http {
namespace {

using Clock = RateLimiter::Clock;
using Answer = core::CheckRoom::Answer;

constexpr int kMost = 5;
constexpr int kWindowMinutes = 15;

// The limits as first written: each key's attempts in the order they were
// counted, the oldest dropped once outside the window, and the tries in
// flight beside them.
struct PlainLimits {
  std::map<std::string, std::deque<Clock::time_point>> attempts;
  std::map<std::string, int> flying;

  int counted(const std::string& key, Clock::time_point now) {
    auto& times = attempts[key];
    while (!times.empty() && times.front() <= now - std::chrono::minutes(kWindowMinutes)) times.pop_front();
    return static_cast<int>(times.size());
  }
  Answer ask(const std::vector<std::string>& keys, const std::vector<int>& floors, Clock::time_point now) {
    Answer answer = Answer::Start;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const int n = counted(keys[i], now);
      if (n >= kMost) return Answer::Refuse;
      const int failures = std::max(n, i < floors.size() ? floors[i] : 0);
      if (flying[keys[i]] > 0 && failures + flying[keys[i]] >= kMost) answer = Answer::Wait;
    }
    return answer;
  }
};

struct Try {
  std::vector<std::string> keys;
  std::vector<int> floors;
  Clock::time_point began;
  std::shared_ptr<core::CheckRoom> room;
  bool taken = false;
};

TEST(SignInRoom, AnswersAsAPlainCountOfTheAttemptsInTheWindowAndTheTriesInFlight) {
  std::mt19937_64 random(20261229);
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
  const std::vector<std::string> names{"net:a", "net:b", "user:x", "user:y"};
  RateLimiter limiter(kMost, kWindowMinutes);
  PlainLimits plain;
  std::vector<Try> tries;
  for (int step = 0; step < 20000; ++step) {
    SCOPED_TRACE(step);
    // Well inside or outside the window, never near its edge, so that the
    // clock moving on during a step changes nothing.
    const auto some_time_ago = [&] {
      const int minutes = below(2) == 0 ? below(kWindowMinutes - 2) : kWindowMinutes + 2 + below(20);
      return Clock::now() - std::chrono::minutes(minutes) - std::chrono::seconds(below(50));
    };
    const int roll = below(10);
    if (roll < 3) {
      // An attempt counted elsewhere (a reset asked for, a failure), now or
      // earlier: the times need not come in order.
      const auto& key = names[static_cast<std::size_t>(below(4))];
      const auto at = some_time_ago();
      limiter.record(key, at);
      plain.attempts[key].push_back(at);
    } else if (roll < 6 || tries.empty()) {
      Try t;
      t.keys = {names[static_cast<std::size_t>(below(2))]};
      if (below(2) == 0) t.keys.push_back(names[2 + static_cast<std::size_t>(below(2))]);
      for (std::size_t i = 0; i < t.keys.size(); ++i) t.floors.push_back(below(3) == 0 ? below(kMost + 1) : 0);
      t.began = some_time_ago();
      t.room = limiter.try_room(t.keys, t.floors, t.began);
      tries.push_back(std::move(t));
    } else if (roll < 8) {
      // A try in flight ends: it matched, did not, or never ran.
      std::vector<std::size_t> flying;
      for (std::size_t i = 0; i < tries.size(); ++i) {
        if (tries[i].taken) flying.push_back(i);
      }
      if (flying.empty()) continue;
      const auto at = flying[static_cast<std::size_t>(below(static_cast<int>(flying.size())))];
      auto& t = tries[at];
      const int outcome = below(3);
      const std::optional<bool> matched = outcome == 0 ? std::nullopt : std::optional<bool>(outcome == 1);
      t.room->count(matched);
      t.room->give_back(matched);
      const auto now = Clock::now();
      for (const auto& key : t.keys) {
        --plain.flying[key];
        auto& times = plain.attempts[key];
        if (matched == false) times.push_back(now);
        if (matched == true) {
          times.erase(std::remove_if(times.begin(), times.end(), [&](Clock::time_point x) { return x <= t.began; }),
                      times.end());
        }
      }
      tries.erase(tries.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      // Every waiting try is asked; one with room may take it.
      for (auto& t : tries) {
        if (t.taken) continue;
        const auto answer = t.room->ask();
        ASSERT_EQ(static_cast<int>(answer), static_cast<int>(plain.ask(t.keys, t.floors, Clock::now())));
        if (answer == Answer::Start && below(2) == 0) {
          t.room->take();
          t.taken = true;
          for (const auto& key : t.keys) ++plain.flying[key];
        }
      }
      // A refused try goes.
      std::erase_if(tries, [&](const Try& t) { return !t.taken && plain.ask(t.keys, t.floors, Clock::now()) == Answer::Refuse; });
    }
  }
}

}  // namespace
}  // namespace morvinta::http
