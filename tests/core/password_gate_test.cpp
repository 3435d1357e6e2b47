// The password gate's turns: a check waits for a place and for its room,
// one whose room is not there yet lets those behind it pass, a set-aside
// check is run again holding its place (or, refused, without one), and the
// number waiting is bounded per origin, per source and in all, a full room
// making room from its largest source.
#include <memory>
#include <optional>
#include <string>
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
  explicit FakeWork(std::string origin, std::string source = {})
      : origin_(std::move(origin)), source_(source.empty() ? origin_ : std::move(source)) {}
  void run_again(std::shared_ptr<Held> held) override {
    ++runs;
    this->held = std::move(held);
  }
  bool gone() override { return left; }
  const std::string& origin() const override { return origin_; }
  const std::string& source() const override { return source_; }

  int runs = 0;
  std::shared_ptr<Held> held;
  bool left = false;

 private:
  std::string origin_;
  std::string source_;
};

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
  // place of the newest of the source with the most, which learns so on
  // its next run.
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
  EXPECT_EQ(works[2]->runs, 1);  // the newest of "b"
  EXPECT_EQ(works[1]->runs, 0);
  EXPECT_EQ(gate.waiting(), 3u);
  works[2]->held.reset();
  holder->held.reset();
  for (auto& w : works) w->held.reset();
}

}  // namespace
}  // namespace morvinta::core
