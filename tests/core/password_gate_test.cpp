// The password gate's turns: a check waits for a place and for its room,
// one whose room is not there yet lets those behind it pass, a set-aside
// check is run again holding its place (or, refused, without one), and the
// number waiting is bounded per origin, per source and in all, a full room
// making room from its largest: drawn among equals, a newcomer among them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/password.hpp"
#include "core/rerun.hpp"

namespace morvinta::core {
namespace {

// Stands in for the hash: malformed, so that a check is over at once.
constexpr std::string_view kNoHash = "not-a-phc-string";

class FakeWork final : public Rerun {
 public:
  explicit FakeWork(std::string origin, std::string source = {}, std::string block = {})
      : origin_(std::move(origin)),
        source_(source.empty() ? origin_ : std::move(source)),
        block_(block.empty() ? source_ : std::move(block)) {}
  void run_again(std::shared_ptr<Held> held) override {
    ++runs;
    this->held = std::move(held);
  }
  bool gone() override { return left; }
  const std::string& origin() const override { return origin_; }
  const std::string& source() const override { return source_; }
  const std::string& block() const override { return block_; }

  int runs = 0;
  std::shared_ptr<Held> held;
  bool left = false;

 private:
  std::string origin_;
  std::string source_;
  std::string block_;
};

// Draws the last of the equals: the newest, the newcomer when it is one.
std::size_t last_of(std::size_t count) { return count - 1; }

class FakeRoom final : public CheckRoom {
 public:
  Answer ask() override { return answer; }
  void take() override { ++taken; }
  void give_back(std::optional<bool> matched) override { given_back.push_back(matched); }

  Answer answer = Answer::Start;
  int taken = 0;
  std::vector<std::optional<bool>> given_back;
};

// The check `call` makes under `work`: true when it was set aside.
template <class Call>
bool set_aside(const std::shared_ptr<FakeWork>& work, Call call, std::shared_ptr<Held> held = nullptr) {
  const RerunScope scope(work, std::move(held));
  try {
    call();
  } catch (const SetAside&) {
    return true;
  }
  return false;
}

TEST(PasswordGate, ACheckWithoutRoomLetsOthersPassAndIsRunAgainHoldingItsPlace) {
  PasswordGate gate(PasswordGate::Limits{1, 8, 8});
  auto room = std::make_shared<FakeRoom>();
  room->answer = CheckRoom::Answer::Wait;
  auto first = std::make_shared<FakeWork>("net-a");
  EXPECT_TRUE(set_aside(first, [&] { gate.verify_within("pw", kNoHash, room); }));
  EXPECT_EQ(gate.waiting(), 1u);

  // The place is free and the first has no room: the next goes ahead.
  auto second = std::make_shared<FakeWork>("net-b");
  EXPECT_FALSE(set_aside(second, [&] { EXPECT_FALSE(gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside)); }));

  // Its room is there: the next turn is the first's, kept for its next run,
  // and a newcomer now waits behind it.
  room->answer = CheckRoom::Answer::Start;
  auto third = std::make_shared<FakeWork>("net-c");
  EXPECT_TRUE(set_aside(third, [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); }));
  ASSERT_EQ(first->runs, 1);
  ASSERT_NE(first->held, nullptr);
  EXPECT_EQ(room->taken, 1);
  EXPECT_EQ(third->runs, 0);

  // The first's next run checks in the place it holds; once it is over the
  // place goes to the third.
  std::optional<bool> outcome;
  EXPECT_FALSE(set_aside(
      first, [&] { outcome = gate.verify_within("pw", kNoHash, std::make_shared<FakeRoom>()); },
      std::exchange(first->held, nullptr)));
  EXPECT_EQ(outcome, std::optional<bool>(false));
  EXPECT_EQ(third->runs, 1);
  EXPECT_NE(third->held, nullptr);
  // A place never used goes back when let go.
  third->held.reset();
  EXPECT_EQ(gate.waiting(), 0u);
  EXPECT_LE(gate.most_at_once(), 1u);
  EXPECT_EQ(room->given_back, std::vector<std::optional<bool>>{std::nullopt});
}

TEST(PasswordGate, ACheckWhoseLimitIsReachedWhileItWaitsIsRunAgainWithoutAPlace) {
  PasswordGate gate(PasswordGate::Limits{1, 8, 8});
  auto room = std::make_shared<FakeRoom>();
  room->answer = CheckRoom::Answer::Wait;
  auto work = std::make_shared<FakeWork>("net-a");
  EXPECT_TRUE(set_aside(work, [&] { gate.verify_within("pw", kNoHash, room); }));
  room->answer = CheckRoom::Answer::Refuse;
  // Any turn at the gate looks at the line again.
  EXPECT_FALSE(gate.verify("pw", kNoHash));
  EXPECT_EQ(work->runs, 1);
  EXPECT_EQ(work->held, nullptr);
  EXPECT_EQ(room->taken, 0);
  EXPECT_EQ(gate.waiting(), 0u);
  // Refused at once when asked again.
  EXPECT_EQ(gate.verify_within("pw", kNoHash, room), std::nullopt);
}

TEST(PasswordGate, TheNumberWaitingIsBoundedPerOriginAndInAll) {
  PasswordGate gate(PasswordGate::Limits{1, 2, 3});
  gate.draw_with(last_of);
  // The one place held by a run that has not come back yet.
  auto holder = std::make_shared<FakeWork>("net-0");
  auto blocked = std::make_shared<FakeRoom>();
  blocked->answer = CheckRoom::Answer::Wait;
  EXPECT_TRUE(set_aside(holder, [&] { gate.verify_within("pw", kNoHash, blocked); }));
  blocked->answer = CheckRoom::Answer::Start;
  auto a1 = std::make_shared<FakeWork>("net-a");
  EXPECT_TRUE(set_aside(a1, [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); }));
  ASSERT_NE(holder->held, nullptr);

  auto a2 = std::make_shared<FakeWork>("net-a");
  EXPECT_TRUE(set_aside(a2, [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); }));
  auto a3 = std::make_shared<FakeWork>("net-a");
  try {
    set_aside(a3, [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); });
    ADD_FAILURE() << "a third from one origin waited";
  } catch (const GateFull& full) {
    EXPECT_TRUE(full.from_origin());
  }
  auto b1 = std::make_shared<FakeWork>("net-b");
  EXPECT_TRUE(set_aside(b1, [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); }));
  // The room is full: a newcomer of a source with none waiting takes the
  // place of one of the source with the most (drawn: its newest), which
  // learns so on its next run.
  auto c1 = std::make_shared<FakeWork>("net-c");
  EXPECT_TRUE(set_aside(c1, [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); }));
  EXPECT_EQ(gate.waiting(), 3u);
  EXPECT_EQ(a2->runs, 1);
  EXPECT_EQ(a1->runs, 0);
  try {
    set_aside(a2, [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); }, std::exchange(a2->held, nullptr));
    ADD_FAILURE() << "a shed check ran";
  } catch (const GateFull& full) {
    EXPECT_FALSE(full.from_origin());
  }
  // A newcomer of the largest source (now one each) is refused instead.
  auto b2 = std::make_shared<FakeWork>("net-b");
  try {
    set_aside(b2, [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); });
    ADD_FAILURE() << "a newcomer of the largest source waited";
  } catch (const GateFull& full) {
    EXPECT_TRUE(full.from_origin());
  }
  // One whose client has gone makes room for another of its origin.
  a1->left = true;
  EXPECT_TRUE(set_aside(a3, [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); }));
  EXPECT_EQ(gate.waiting(), 3u);

  // The place let go: the gone one is skipped, the others follow in turn.
  holder->held.reset();
  EXPECT_EQ(a1->runs, 0);
  EXPECT_EQ(b1->runs, 1);
  b1->held.reset();
  EXPECT_EQ(c1->runs, 1);
  c1->held.reset();
  EXPECT_EQ(a3->runs, 1);
  a3->held.reset();
  EXPECT_EQ(gate.waiting(), 0u);
}

TEST(PasswordGate, ASourceIsBoundedAsAWholeAndTakesItsTurnsRoundByRound) {
  PasswordGate gate(PasswordGate::Limits{1, 2, 16, 3});
  auto holder = std::make_shared<FakeWork>("net-0");
  auto blocked = std::make_shared<FakeRoom>();
  blocked->answer = CheckRoom::Answer::Wait;
  EXPECT_TRUE(set_aside(holder, [&] { gate.verify_within("pw", kNoHash, blocked); }));
  blocked->answer = CheckRoom::Answer::Start;
  auto wait = [&](const std::shared_ptr<FakeWork>& work) {
    return set_aside(work, [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); });
  };
  auto first = std::make_shared<FakeWork>("site/1", "site");
  EXPECT_TRUE(wait(first));
  ASSERT_NE(holder->held, nullptr);
  // Networks of one site: each within its own bound, the site within its.
  std::vector<std::shared_ptr<FakeWork>> site;
  for (int i = 2; i <= 3; ++i) {
    site.push_back(std::make_shared<FakeWork>("site/" + std::to_string(i), "site"));
    EXPECT_TRUE(wait(site.back())) << i;
  }
  auto fourth = std::make_shared<FakeWork>("site/4", "site");
  try {
    wait(fourth);
    ADD_FAILURE() << "a fourth of one source waited";
  } catch (const GateFull& full) {
    EXPECT_TRUE(full.from_origin());
  }
  // A visitor from elsewhere, come last, is the second to go: the site has
  // had its turn.
  auto visitor = std::make_shared<FakeWork>("elsewhere");
  EXPECT_TRUE(wait(visitor));
  holder->held.reset();
  EXPECT_EQ(first->runs, 1);
  first->held.reset();
  EXPECT_EQ(visitor->runs, 1);
  EXPECT_EQ(site[0]->runs, 0);
  visitor->held.reset();
  EXPECT_EQ(site[0]->runs, 1);
  site[0]->held.reset();
  site[1]->held.reset();
  EXPECT_EQ(gate.waiting(), 0u);
}

TEST(PasswordGate, ShedOneMakesRoomFromTheLargestSource) {
  PasswordGate gate(PasswordGate::Limits{1, 8, 16, 8});
  gate.draw_with(last_of);
  auto holder = std::make_shared<FakeWork>("net-0");
  auto blocked = std::make_shared<FakeRoom>();
  blocked->answer = CheckRoom::Answer::Wait;
  EXPECT_TRUE(set_aside(holder, [&] { gate.verify_within("pw", kNoHash, blocked); }));
  blocked->answer = CheckRoom::Answer::Start;
  PasswordGate empty(PasswordGate::Limits{1, 8, 16, 8});
  EXPECT_FALSE(empty.shed_one());
  std::vector<std::shared_ptr<FakeWork>> works;
  for (const auto* origin : {"a", "b", "b", "c"}) {
    works.push_back(std::make_shared<FakeWork>(origin));
    EXPECT_TRUE(set_aside(works.back(), [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); }));
  }
  ASSERT_NE(holder->held, nullptr);
  EXPECT_TRUE(gate.shed_one());
  EXPECT_EQ(works[2]->runs, 1);  // one of "b", drawn: its newest
  EXPECT_EQ(works[1]->runs, 0);
  EXPECT_EQ(gate.waiting(), 3u);
  works[2]->held.reset();
  holder->held.reset();
  for (auto& w : works) w->held.reset();
}

// Holds the gate's one place until the returned work's place is let go.
std::shared_ptr<FakeWork> hold_the_place(PasswordGate& gate) {
  auto holder = std::make_shared<FakeWork>("holder");
  auto blocked = std::make_shared<FakeRoom>();
  blocked->answer = CheckRoom::Answer::Wait;
  EXPECT_TRUE(set_aside(holder, [&] { gate.verify_within("pw", kNoHash, blocked); }));
  blocked->answer = CheckRoom::Answer::Start;
  // The next check takes the place once the holder's room says so; one
  // that waits behind it is given it.
  auto taker = std::make_shared<FakeWork>("taker");
  EXPECT_TRUE(set_aside(taker, [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); }));
  EXPECT_NE(holder->held, nullptr);
  return holder;
}

// Set-aside work whose look at its client takes until the test lets it go,
// as a look at many sockets would.
class SlowToLookWork final : public Rerun {
 public:
  SlowToLookWork(std::string origin, std::shared_future<void> let_go, std::atomic<int>& looks)
      : origin_(std::move(origin)), let_go_(std::move(let_go)), looks_(looks) {}
  void run_again(std::shared_ptr<Held> held) override { this->held = std::move(held); }
  bool gone() override {
    ++looks_;
    let_go_.wait();
    return true;
  }
  const std::string& origin() const override { return origin_; }
  std::shared_ptr<Held> held;

 private:
  std::string origin_;
  std::shared_future<void> let_go_;
  std::atomic<int>& looks_;
};

bool within(std::chrono::seconds wait, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(PasswordGate, ASweepForGoneClientsLooksAtThemOutsideTheLock) {
  PasswordGate gate(PasswordGate::Limits{1, 8, 4, 8});
  const auto holder = hold_the_place(gate);  // its taker waits
  std::promise<void> let_go;
  const auto released = let_go.get_future().share();
  std::atomic<int> looks = 0;
  std::vector<std::shared_ptr<SlowToLookWork>> slow;
  for (const auto* origin : {"s1", "s2", "s3"}) {
    slow.push_back(std::make_shared<SlowToLookWork>(origin, released, looks));
    const RerunScope scope(slow.back(), nullptr);
    EXPECT_THROW(gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside), SetAside);
  }
  ASSERT_EQ(gate.waiting(), 4u);
  EXPECT_EQ(looks.load(), 0) << "nobody looks at a client while there is room";

  // A newcomer finds the room full: its sweep looks at each client in turn.
  auto newcomer = std::make_shared<FakeWork>("new");
  std::atomic<bool> newcomer_waits = false;
  std::thread arriving([&] {
    newcomer_waits = set_aside(newcomer, [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); });
  });
  ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return looks.load() >= 1; }));
  // While the look is under way the gate's lock is free: others are served.
  std::atomic<bool> answered = false;
  std::thread asking([&] {
    gate.waiting();
    gate.most_at_once();
    answered = true;
  });
  EXPECT_TRUE(within(std::chrono::seconds(20), [&] { return answered.load(); }));
  let_go.set_value();
  asking.join();
  arriving.join();
  // The gone ones were swept out, and the newcomer waits in their room.
  EXPECT_TRUE(newcomer_waits.load());
  EXPECT_EQ(looks.load(), 3);
  EXPECT_EQ(gate.waiting(), 2u);
  holder->held.reset();
  newcomer->held.reset();
}

// Every source of the block holds one waiter, as in a flood of one /32 from
// a new /48 each time: the one shed is drawn among all of them, a newcomer
// of the block counted among them as if it waited, and a newcomer of
// another block is never among them.
TEST(PasswordGate, AtATieTheOneShedIsDrawnAmongEqualsTheNewcomerAmongThem) {
  PasswordGate gate(PasswordGate::Limits{1, 8, 8, 8});
  std::vector<std::size_t> offered;
  std::size_t next_draw = 0;
  gate.draw_with([&](std::size_t count) {
    offered.push_back(count);
    return next_draw;
  });
  const auto holder = hold_the_place(gate);
  const auto wait = [&](const std::shared_ptr<FakeWork>& work) {
    return set_aside(work, [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); });
  };
  std::vector<std::shared_ptr<FakeWork>> flood;
  for (int i = 0; i < 7; ++i) {
    flood.push_back(std::make_shared<FakeWork>("f" + std::to_string(i), "site" + std::to_string(i), "block"));
    ASSERT_TRUE(wait(flood.back())) << i;
  }
  ASSERT_EQ(gate.waiting(), 8u);  // with the taker, of a block of its own

  // A real user from another block: the draw is among the flood's seven
  // (its block holds the most), and names the fourth to come.
  next_draw = 3;
  auto user = std::make_shared<FakeWork>("user", "user-site", "user-block");
  EXPECT_TRUE(wait(user));
  EXPECT_EQ(offered, (std::vector<std::size_t>{7}));
  EXPECT_EQ(flood[3]->runs, 1);
  for (std::size_t i = 0; i < flood.size(); ++i) {
    if (i != 3) EXPECT_EQ(flood[i]->runs, 0) << i;
  }
  try {
    set_aside(flood[3], [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); },
              std::exchange(flood[3]->held, nullptr));
    ADD_FAILURE() << "a shed check ran";
  } catch (const GateFull& full) {
    EXPECT_FALSE(full.from_origin());
  }

  // The flood's next one, from a new site of its block: its six waiting and
  // the newcomer are equals, the newcomer last. Drawn itself, it is turned
  // away as a shed one is (not as one too many of its own).
  next_draw = 6;
  auto late = std::make_shared<FakeWork>("f7", "site7", "block");
  try {
    wait(late);
    ADD_FAILURE() << "the newcomer drawn waited";
  } catch (const GateFull& full) {
    EXPECT_FALSE(full.from_origin());
  }
  EXPECT_EQ(offered, (std::vector<std::size_t>{7, 7}));
  EXPECT_EQ(gate.waiting(), 8u);
  // Drawn the first of them, the oldest waiter goes and the newcomer waits.
  next_draw = 0;
  auto later = std::make_shared<FakeWork>("f8", "site8", "block");
  EXPECT_TRUE(wait(later));
  EXPECT_EQ(flood[0]->runs, 1);
  EXPECT_EQ(offered, (std::vector<std::size_t>{7, 7, 7}));
  EXPECT_EQ(user->runs, 0);

  // The real user is never among the equals while the flood's block holds
  // more: shed for room elsewhere, one of the flood goes.
  EXPECT_TRUE(gate.shed_one());
  EXPECT_EQ(offered.back(), 6u);
  EXPECT_EQ(user->runs, 0);
  // And its turn comes before the flood's: its block has no check running.
  holder->held.reset();
  gate.draw_with(last_of);
}

// With the gate's own kind of draw (seeded here), a flood of one block from
// a new site each time, the room always full: the newest waiter is shed no
// more often than the oldest, and a newcomer is turned away as often as
// any one waiter is shed, one in (waiting + 1).
TEST(PasswordGate, BeingNewestIsNoDisadvantageUnderAFloodOfEquals) {
  constexpr std::size_t kRoom = 16;
  constexpr int kArrivals = 4000;
  PasswordGate gate(PasswordGate::Limits{1, 8, kRoom, 8});
  std::mt19937_64 random(20261229);
  gate.draw_with([&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); });
  const auto holder = hold_the_place(gate);
  std::vector<std::shared_ptr<FakeWork>> waiting;  // in the order they came
  int turned_away = 0;
  int newest_shed = 0;
  int oldest_shed = 0;
  for (int i = 0; i < kArrivals; ++i) {
    auto work = std::make_shared<FakeWork>("n" + std::to_string(i), "s" + std::to_string(i), "block");
    try {
      ASSERT_TRUE(set_aside(work, [&] { gate.verify("pw", kNoHash, PasswordGate::Wait::SetAside); }));
    } catch (const GateFull& full) {
      EXPECT_FALSE(full.from_origin());
      ++turned_away;
      continue;
    }
    for (std::size_t at = 0; at < waiting.size(); ++at) {
      if (waiting[at]->runs == 0) continue;
      newest_shed += at + 1 == waiting.size();
      oldest_shed += at == 0;
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(at));
      break;
    }
    waiting.push_back(work);
  }
  // The taker fills one place of the room: 15 of the block wait, and each
  // of the 16 equals has a chance of 1 in 16 at every arrival.
  const int expected = kArrivals / 16;
  EXPECT_GT(turned_away, expected / 2);
  EXPECT_LT(turned_away, expected * 2);
  EXPECT_GT(newest_shed, expected / 2);
  EXPECT_LT(newest_shed, expected * 2);
  EXPECT_GT(oldest_shed, expected / 2);
  EXPECT_LT(oldest_shed, expected * 2);
  holder->held.reset();
}

// The rules of turns and draws as they were first written: a plain scan of
// the waiters in the order they came. The gate keeps its waiters ranked
// instead; this is what its choices are compared with.
class PlainGate {
 public:
  struct Waiter {
    std::shared_ptr<Rerun> work;
    std::shared_ptr<FakeRoom> room;
    PersonKey person = 0;
    std::string source;
    std::string block;
  };
  enum class Event { Granted, Refused, Shed };
  using Events = std::vector<std::pair<Rerun*, Event>>;

  explicit PlainGate(PasswordGate::Limits limits) : limits_(limits) {}

  std::size_t running() const { return running_; }
  std::vector<Waiter>& waiting() { return waiting_; }

  void count_in(const Waiter& w) {
    ++running_;
    ++by_person_[w.person];
    ++by_source_[w.source];
    ++by_block_[w.block];
    if (last_turn_.size() > 4 * limits_.waiting) last_turn_.clear();
    last_turn_[w.source] = ++turns_;
  }
  void count_out(const Waiter& w) {
    --running_;
    drop(by_person_, w.person);
    drop(by_source_, w.source);
    drop(by_block_, w.block);
  }

  // Hands out the free places as the scan did; the refused are those whose
  // room refuses and that rank ahead of the one granted (the scan looked
  // at these and some more).
  void grant(Events& events) {
    while (running_ < limits_.slots && !waiting_.empty()) {
      using Rank = std::tuple<std::size_t, std::size_t, std::size_t, std::uint64_t>;
      const auto rank_of = [&](const Waiter& w) {
        return Rank{at(by_person_, w.person), at(by_source_, w.source), at(by_block_, w.block),
                    at(last_turn_, w.source)};
      };
      std::optional<std::size_t> best;
      Rank best_rank{};
      std::vector<std::size_t> looked_refused;
      for (std::size_t i = 0; i < waiting_.size(); ++i) {
        const Rank rank = rank_of(waiting_[i]);
        if (best && !(rank < best_rank)) continue;
        const auto answer = waiting_[i].room->answer;
        if (answer == CheckRoom::Answer::Refuse) looked_refused.push_back(i);
        if (answer == CheckRoom::Answer::Start) {
          best = i;
          best_rank = rank;
        }
      }
      std::vector<std::size_t> refused;
      for (std::size_t i = 0; i < waiting_.size(); ++i) {
        if (waiting_[i].room->answer != CheckRoom::Answer::Refuse) continue;
        const auto ahead = std::pair{rank_of(waiting_[i]), i};
        if (!best || ahead < std::pair{best_rank, *best}) refused.push_back(i);
      }
      // Those refused at once were looked at by the scan too.
      for (const auto i : refused) {
        EXPECT_NE(std::find(looked_refused.begin(), looked_refused.end(), i), looked_refused.end());
      }
      std::sort(refused.begin(), refused.end(), [&](std::size_t a, std::size_t b) {
        return std::pair{rank_of(waiting_[a]), a} < std::pair{rank_of(waiting_[b]), b};
      });
      for (const auto i : refused) events.emplace_back(waiting_[i].work.get(), Event::Refused);
      std::optional<Waiter> granted;
      if (best) granted = waiting_[*best];
      std::vector<Waiter> left;
      for (std::size_t i = 0; i < waiting_.size(); ++i) {
        if (std::find(refused.begin(), refused.end(), i) == refused.end() && (!best || i != *best)) {
          left.push_back(waiting_[i]);
        }
      }
      waiting_ = std::move(left);
      if (!granted) break;
      granted->room->take();
      count_in(*granted);
      events.emplace_back(granted->work.get(), Event::Granted);
      running_waiters_.push_back(*granted);
    }
  }

  // The waiter to shed, drawn among the equals with the recorded draw;
  // none when the draw falls on the newcomer.
  std::optional<std::size_t> drawn_of_largest(const Waiter* newcomer, bool* too_many,
                                              std::deque<std::pair<std::size_t, std::size_t>>& draws) {
    if (waiting_.empty()) return std::nullopt;
    std::map<std::string, std::size_t> blocks;
    std::map<std::string, std::size_t> sources;
    for (const auto& w : waiting_) {
      ++blocks[w.block];
      ++sources[w.source];
    }
    const auto block_count = [&](const std::string& block) {
      return at(blocks, block) + (newcomer != nullptr && newcomer->block == block ? 1 : 0);
    };
    const auto source_count = [&](const std::string& source) {
      return at(sources, source) + (newcomer != nullptr && newcomer->source == source ? 1 : 0);
    };
    std::size_t most_in_block = 0;
    for (const auto& w : waiting_) most_in_block = std::max(most_in_block, block_count(w.block));
    if (newcomer != nullptr) most_in_block = std::max(most_in_block, block_count(newcomer->block));
    std::size_t most_in_source = 0;
    for (const auto& w : waiting_) {
      if (block_count(w.block) == most_in_block) most_in_source = std::max(most_in_source, source_count(w.source));
    }
    if (newcomer != nullptr && block_count(newcomer->block) == most_in_block) {
      most_in_source = std::max(most_in_source, source_count(newcomer->source));
    }
    const auto equal = [&](const std::string& block, const std::string& source) {
      return block_count(block) == most_in_block && source_count(source) == most_in_source;
    };
    std::vector<std::size_t> equals;
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
      if (equal(waiting_[i].block, waiting_[i].source)) equals.push_back(i);
    }
    const bool newcomer_equal = newcomer != nullptr && equal(newcomer->block, newcomer->source);
    const std::size_t candidates = equals.size() + (newcomer_equal ? 1 : 0);
    if (candidates == 0) return std::nullopt;
    if (too_many != nullptr) *too_many = newcomer_equal && (equals.empty() || at(sources, newcomer->source) > 0);
    std::size_t drawn = 0;
    if (candidates > 1) {
      EXPECT_FALSE(draws.empty());
      if (draws.empty()) return std::nullopt;
      EXPECT_EQ(draws.front().first, candidates);
      drawn = std::min(draws.front().second, candidates - 1);
      draws.pop_front();
    }
    if (drawn < equals.size()) return equals[drawn];
    return std::nullopt;
  }

  std::vector<Waiter> running_waiters_;

 private:
  template <class Map, class Key>
  static typename Map::mapped_type at(const Map& map, const Key& key) {
    const auto it = map.find(key);
    return it == map.end() ? typename Map::mapped_type{} : it->second;
  }
  template <class Map, class Key>
  static void drop(Map& map, const Key& key) {
    if (const auto it = map.find(key); it != map.end() && --it->second == 0) map.erase(it);
  }

  const PasswordGate::Limits limits_;
  std::vector<Waiter> waiting_;
  std::size_t running_ = 0;
  std::map<PersonKey, std::size_t> by_person_;
  std::map<std::string, std::size_t> by_source_;
  std::map<std::string, std::size_t> by_block_;
  std::map<std::string, std::uint64_t> last_turn_;
  std::uint64_t turns_ = 0;
};

// Work that tells, in the order it happens, how each wait ended.
class LoggedWork final : public Rerun {
 public:
  LoggedWork(std::string origin, std::string source, std::string block, PlainGate::Events& log)
      : origin_(std::move(origin)), source_(std::move(source)), block_(std::move(block)), log_(log) {}
  void run_again(std::shared_ptr<Held> given) override {
    const auto event = given == nullptr   ? PlainGate::Event::Refused
                       : given->refused() ? PlainGate::Event::Shed
                                          : PlainGate::Event::Granted;
    log_.emplace_back(this, event);
    held = std::move(given);
  }
  bool gone() override { return false; }
  const std::string& origin() const override { return origin_; }
  const std::string& source() const override { return source_; }
  const std::string& block() const override { return block_; }
  std::shared_ptr<Held> held;

 private:
  std::string origin_;
  std::string source_;
  std::string block_;
  PlainGate::Events& log_;
};

struct GateDrive {
  const char* name;
  PasswordGate::Limits limits;
  int persons;
  int sources;
  int blocks;
  int steps;
};

// Random arrivals (each person, source, block and room drawn), leavings,
// rooms that change their answer and sheds for room elsewhere: at each step
// the gate grants, refuses and sheds exactly the waiters the plain scan
// names, with the same draws.
TEST(PasswordGate, ItsRankedWaitersAreGrantedAndDrawnAsAPlainScanOfThemWould) {
  const GateDrive drives[] = {
      {"small room, many sources", {3, 1000, 10, 1000}, 5, 60, 6, 6000},
      {"few sources of few blocks", {2, 1000, 12, 1000}, 3, 5, 2, 4000},
      {"large blocks", {2, 1000, 160, 1000}, 6, 70, 3, 5000},
      {"two large blocks alike", {1, 1000, 150, 1000}, 2, 200, 2, 4000},
  };
  for (const auto& drive : drives) {
    SCOPED_TRACE(drive.name);
    std::mt19937_64 random(20261229 + drive.steps);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
    PasswordGate gate(drive.limits);
    PlainGate plain(drive.limits);
    std::deque<std::pair<std::size_t, std::size_t>> draws;
    gate.draw_with([&](std::size_t count) {
      const std::size_t drawn = random() % count;
      draws.emplace_back(count, drawn);
      return drawn;
    });
    PlainGate::Events seen;
    std::vector<std::shared_ptr<LoggedWork>> works;
    const auto answer = [&] {
      const int roll = below(10);
      return roll < 6 ? CheckRoom::Answer::Start : roll < 9 ? CheckRoom::Answer::Wait : CheckRoom::Answer::Refuse;
    };
    for (int step = 0; step < drive.steps; ++step) {
      SCOPED_TRACE(step);
      PlainGate::Events expected;
      const int roll = below(20);
      if (roll < 11) {
        // A newcomer.
        const int source = below(drive.sources);
        // Mostly a source lies in one block; now and then not.
        const int block = below(8) == 0 ? below(drive.blocks) : source % drive.blocks;
        auto work = std::make_shared<LoggedWork>("o" + std::to_string(source) + "." + std::to_string(below(2)),
                                                 "s" + std::to_string(source), "b" + std::to_string(block), seen);
        works.push_back(work);
        auto room = std::make_shared<FakeRoom>();
        room->answer = answer();
        const PlainGate::Waiter me{work, room, static_cast<PersonKey>(1 + below(drive.persons)), work->source(),
                                   work->block()};
        enum class Then { Waits, Ran, Refused, TurnedAway } then;
        bool from_origin = false;
        {
          const RerunScope scope(work, nullptr);
          const WorkScope person(nullptr, me.person);
          try {
            then = gate.verify_within("pw", kNoHash, room, PasswordGate::Wait::SetAside) ? Then::Ran : Then::Refused;
          } catch (const SetAside&) {
            then = Then::Waits;
          } catch (const GateFull& full) {
            then = Then::TurnedAway;
            from_origin = full.from_origin();
          }
        }
        // The plain gate, step by step as the gate enters.
        plain.grant(expected);
        Then want = Then::Waits;
        bool want_from_origin = false;
        if (plain.running() < drive.limits.slots && room->answer != CheckRoom::Answer::Wait) {
          if (room->answer == CheckRoom::Answer::Start) {
            want = Then::Ran;
            plain.count_in(me);
            plain.count_out(me);
            plain.grant(expected);
          } else {
            want = Then::Refused;
          }
        } else if (plain.running() >= drive.limits.slots && room->answer == CheckRoom::Answer::Refuse) {
          want = Then::Refused;
        } else if (plain.waiting().size() >= drive.limits.waiting) {
          bool too_many = false;
          if (const auto victim = plain.drawn_of_largest(&me, &too_many, draws)) {
            expected.emplace_back(plain.waiting()[*victim].work.get(), PlainGate::Event::Shed);
            plain.waiting().erase(plain.waiting().begin() + static_cast<std::ptrdiff_t>(*victim));
          } else {
            want = Then::TurnedAway;
            want_from_origin = too_many;
          }
        }
        if (want == Then::Waits) plain.waiting().push_back(me);
        ASSERT_EQ(static_cast<int>(then), static_cast<int>(want));
        if (then == Then::TurnedAway) EXPECT_EQ(from_origin, want_from_origin);
      } else if (roll < 16) {
        // One running lets its place go.
        auto& running = plain.running_waiters_;
        if (running.empty()) continue;
        const auto at = static_cast<std::size_t>(below(static_cast<int>(running.size())));
        const auto leaving = running[at];
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(at));
        plain.count_out(leaving);
        plain.grant(expected);
        static_cast<LoggedWork&>(*leaving.work).held.reset();
      } else if (roll < 19) {
        // A waiter's room changes its answer; the gate learns it when it asks.
        if (plain.waiting().empty()) continue;
        plain.waiting()[static_cast<std::size_t>(below(static_cast<int>(plain.waiting().size())))].room->answer =
            answer();
      } else {
        // Room wanted elsewhere.
        const bool shed = gate.shed_one();
        const auto victim = plain.drawn_of_largest(nullptr, nullptr, draws);
        ASSERT_EQ(shed, victim.has_value());
        if (victim) {
          expected.emplace_back(plain.waiting()[*victim].work.get(), PlainGate::Event::Shed);
          plain.waiting().erase(plain.waiting().begin() + static_cast<std::ptrdiff_t>(*victim));
        }
      }
      ASSERT_EQ(seen, expected);
      ASSERT_TRUE(draws.empty());
      ASSERT_EQ(gate.waiting(), plain.waiting().size());
      seen.clear();
    }
    // Let go of the places still held (each hands its place on) before the
    // log and the gate go.
    for (bool held = true; held;) {
      held = false;
      for (auto& w : works) held = std::exchange(w->held, nullptr) != nullptr || held;
    }
  }
}

}  // namespace
}  // namespace morvinta::core
