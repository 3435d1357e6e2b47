// The password gate: who checks a password next, who waits, who is shed.
#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "core/api_error.hpp"
#include "core/password_gate_ranks.hpp"

namespace morvinta::core {

using namespace gate_ranks;

// A place won by work that was set aside, kept for its next run: the first
// check of that run takes it (spent); one never taken goes back to the
// gate when the last holder lets go (the run was dropped, say, its client
// gone).
class PasswordGate::Place final : public Held {
 public:
  Place(PasswordGate& gate, Who who, std::shared_ptr<CheckRoom> room)
      : gate_(gate), who_(std::move(who)), room_(std::move(room)) {}
  ~Place() override {
    if (!spent_) gate_.leave(who_, room_, std::nullopt);
  }
  PasswordGate& gate() const { return gate_; }
  // The run takes the place; the caller leaves the gate from now on.
  std::pair<Who, std::shared_ptr<CheckRoom>> spend() {
    spent_ = true;
    return {who_, std::move(room_)};
  }

 private:
  PasswordGate& gate_;
  Who who_;
  std::shared_ptr<CheckRoom> room_;
  bool spent_ = false;
};

// Given to set-aside work that was shed to make room: its next check at
// this gate learns GateFull(false).
class PasswordGate::Shed final : public Held {
 public:
  explicit Shed(const PasswordGate& gate) : gate_(gate) {}
  const PasswordGate& gate() const { return gate_; }
  bool refused() const override { return true; }

 private:
  const PasswordGate& gate_;
};

// One turn at the gate, held for its life.
class PasswordGate::Turn {
 public:
  Turn(PasswordGate& gate, Who who, std::shared_ptr<CheckRoom> room)
      : gate_(gate), who_(std::move(who)), room_(std::move(room)) {}
  ~Turn() { gate_.leave(who_, room_, matched); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  std::optional<bool> matched;

 private:
  PasswordGate& gate_;
  Who who_;
  std::shared_ptr<CheckRoom> room_;
};

std::size_t PasswordGate::default_slots() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4);
}

PasswordGate::PasswordGate(std::size_t slots) : PasswordGate(Limits{slots}) {}

PasswordGate::PasswordGate(Limits limits)
    : limits_{std::max<std::size_t>(1, limits.slots), std::max<std::size_t>(1, limits.waiting_per_origin),
              std::max<std::size_t>(1, limits.waiting), std::max<std::size_t>(1, limits.waiting_per_source)},
      ranks_(std::make_unique<Ranks>(*this)),
      draw_([random = std::make_shared<std::mt19937_64>(std::random_device{}())](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(*random);
      }) {
  sweep_at_ = waiting_.end();
}

void PasswordGate::draw_with(Draw draw) {
  std::lock_guard lock(mutex_);
  draw_ = std::move(draw);
}

PasswordGate::~PasswordGate() {
  // Set-aside work still waiting holds its requests (and their
  // connections), not the gate: it is let go unrun.
  Waiters left;
  {
    std::lock_guard lock(mutex_);
    left.swap(waiting_);
  }
}

std::string PasswordGate::hash(std::string_view password, Wait wait) {
  const auto entered = enter(nullptr, wait);
  const Turn turn(*this, entered.who, nullptr);
  return hash_password(password);
}

bool PasswordGate::verify(std::string_view password, std::string_view phc_hash, Wait wait) {
  const auto entered = enter(nullptr, wait);
  const Turn turn(*this, entered.who, nullptr);
  return verify_password(password, phc_hash);
}

std::optional<bool> PasswordGate::verify_within(std::string_view password, std::string_view phc_hash,
                                                std::shared_ptr<CheckRoom> room, Wait wait,
                                                const std::function<void(bool matched)>& settle) {
  const auto entered = enter(room, wait);
  if (!entered.granted) return std::nullopt;
  Turn turn(*this, entered.who, std::move(room));
  const bool matched = verify_password(password, phc_hash);
  turn.matched = matched;
  if (settle) settle(matched);
  return matched;
}

std::size_t PasswordGate::most_at_once() const {
  std::lock_guard lock(mutex_);
  return most_;
}

std::size_t PasswordGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}


void PasswordGate::remove_waiter(Waiters::iterator it) {
  if (const auto o = waiting_by_origin_.find((*it)->origin); o != waiting_by_origin_.end() && --o->second == 0) {
    waiting_by_origin_.erase(o);
  }
  rank_out(**it);
  if (sweep_at_ == it) ++sweep_at_;
  (*it)->listed = false;
  waiting_.erase(it);
}

void PasswordGate::sweep_gone(const std::string* of) {
  // Walked past under the lock at a time, and looked at outside it.
  constexpr std::size_t kWalked = 256;
  constexpr std::size_t kLookedAt = 32;
  const std::uint64_t asked = sweeps_begun_.load();
  const std::lock_guard sweeping(sweeping_);
  // A sweep of all begun since the caller asked has ended by now.
  if (of == nullptr && sweeps_begun_.load() != asked) return;
  if (of == nullptr) ++sweeps_begun_;
  // Declared before the lock, so that the last of a gone waiter (its
  // request, its connection) is let go outside it.
  std::vector<std::shared_ptr<Waiter>> batch;
  std::vector<std::shared_ptr<Waiter>> gone;
  std::unique_lock lock(mutex_);
  sweep_at_ = waiting_.begin();
  // Those who come during the sweep are not its own.
  std::size_t left = waiting_.size();
  while (left > 0 && sweep_at_ != waiting_.end()) {
    for (std::size_t walked = 0; walked < kWalked && batch.size() < kLookedAt && left > 0 && sweep_at_ != waiting_.end();
         ++walked, --left, ++sweep_at_) {
      const auto& w = *sweep_at_;
      if (w->rerun && (of == nullptr || w->origin == *of || w->who.source == *of)) batch.push_back(w);
    }
    lock.unlock();
    gone.clear();
    for (auto& w : batch) {
      if (w->rerun->gone()) gone.push_back(std::move(w));
    }
    batch.clear();
    lock.lock();
    for (const auto& w : gone) {
      if (w->listed) remove_waiter(w->self);
    }
  }
  sweep_at_ = waiting_.end();
  lock.unlock();
}

PasswordGate::Waiters::iterator PasswordGate::drawn_of_largest(const Who* newcomer, bool* newcomer_too_many) {
  if (waiting_.empty()) return waiting_.end();
  auto& r = *ranks_;
  // The counts as they would be with the newcomer waiting too: it is
  // ranked for the draw alone while the draw lasts, the last to come.
  std::optional<Waiter> counted;
  if (newcomer != nullptr) {
    counted.emplace();
    counted->who = *newcomer;
    rank_in(*counted, false);
  }
  struct Unrank {
    PasswordGate& gate;
    std::optional<Waiter>& w;
    ~Unrank() {
      if (w) gate.rank_out(*w);
    }
  } unrank{*this, counted};
  // Of the blocks with the most waiting, those whose largest source is the
  // largest: their waiters of a source that large are the equals.
  const auto& top = *r.sizes.rbegin();
  const std::size_t most_in_block = std::get<0>(top);
  const std::size_t most_in_source = std::get<1>(top);
  std::vector<std::uint64_t> equal_blocks;
  for (auto it = r.sizes.rbegin(); it != r.sizes.rend(); ++it) {
    if (std::get<0>(*it) != most_in_block || std::get<1>(*it) != most_in_source) break;
    equal_blocks.push_back(std::get<2>(*it));
  }
  auto& in_block = r.entries.get<Ranks::InBlock>();
  auto& by_size = r.entries.get<Ranks::BySize>();
  const bool by_their_size = most_in_block <= kFewInBlock || equal_blocks.size() == 1;
  std::size_t candidates = 0;
  std::size_t first_rank = 0;
  const auto range_in = [&](std::uint64_t block) {
    return std::pair{in_block.rank(in_block.lower_bound(boost::make_tuple(block, most_in_source))),
                     in_block.rank(in_block.upper_bound(boost::make_tuple(block, most_in_source)))};
  };
  if (most_in_block <= kFewInBlock) {
    first_rank = by_size.rank(by_size.lower_bound(boost::make_tuple(most_in_block, most_in_source)));
    candidates = by_size.rank(by_size.upper_bound(boost::make_tuple(most_in_block, most_in_source))) - first_rank;
  } else {
    for (const auto block : equal_blocks) {
      const auto [from, to] = range_in(block);
      if (equal_blocks.size() == 1) first_rank = from;
      candidates += to - from;
    }
  }
  const bool newcomer_equal = counted && counted->block->waiting == most_in_block &&
                              counted->entry->of_source == most_in_source &&
                              std::get<1>(counted->block->size) == most_in_source;
  if (candidates == 0) return waiting_.end();
  if (newcomer_too_many != nullptr) {
    // Drawn itself, a newcomer whose own source waits already is one too
    // many of it.
    *newcomer_too_many = newcomer_equal && (candidates == 1 || counted->entry->of_source > 1);
  }
  const std::size_t drawn = candidates == 1 ? 0 : std::min(draw_(candidates), candidates - 1);
  const Ranks::Entry* chosen = nullptr;
  if (by_their_size) {
    chosen = most_in_block <= kFewInBlock ? &*by_size.nth(first_rank + drawn) : &*in_block.nth(first_rank + drawn);
  } else {
    // Several large blocks alike: the equals in the order they came are
    // found by the arrival before which `drawn` of them came.
    const auto before = [&](std::uint64_t arrival) {
      std::size_t n = 0;
      for (const auto block : equal_blocks) {
        n += in_block.rank(in_block.lower_bound(boost::make_tuple(block, most_in_source, arrival))) -
             range_in(block).first;
      }
      return n;
    };
    std::uint64_t low = 0;
    std::uint64_t high = arrivals_ + 1;  // before(high) > drawn
    while (high - low > 1) {
      const std::uint64_t middle = low + (high - low) / 2;
      (before(middle) > drawn ? high : low) = middle;
    }
    for (const auto block : equal_blocks) {
      if (const auto it = in_block.find(boost::make_tuple(block, most_in_source, low)); it != in_block.end()) {
        chosen = &*it;
      }
    }
  }
  return counted && chosen->waiter == &*counted ? waiting_.end() : chosen->waiter->self;
}

void PasswordGate::shed(Waiters::iterator it, Reruns& reruns) {
  const auto w = *it;
  remove_waiter(it);
  if (w->rerun) {
    reruns.emplace_back(w->rerun, std::make_shared<Shed>(*this));
  } else {
    w->state = Waiter::State::Shed;
    w->cv.notify_one();
  }
}

bool PasswordGate::shed_one() {
  sweep_gone(nullptr);
  Reruns reruns;
  {
    std::lock_guard lock(mutex_);
    const auto victim = drawn_of_largest(nullptr, nullptr);
    if (victim == waiting_.end()) return false;
    shed(victim, reruns);
  }
  run_again(std::move(reruns));
  return true;
}

PasswordGate::Reruns PasswordGate::grant() {
  Reruns out;
  auto& r = *ranks_;
  // Whose turn it is: the person with the fewest checks running, then the
  // source with the fewest, then the block with the fewest, then the source
  // whose last turn lies furthest back; of those alike, the first to come.
  // A waiter whose room is not there yet lets the next pass; one whose
  // limit is reached learns so at once, without a place. The waiters are
  // taken in that order from the blocks' own orders, merged.
  using Cursor = std::pair<Ranks::Turn, std::pair<Ranks::Block*, std::map<Ranks::TurnInBlock, Waiter*>::iterator>>;
  const auto later = [](const Cursor& a, const Cursor& b) { return a.first > b.first; };
  std::vector<Cursor> next;
  std::vector<Waiter*> refused;
  while (running_ < limits_.slots && !r.turns.empty()) {
    next.clear();
    refused.clear();
    auto block = r.turns.begin();
    const auto take_block = [&] {
      if (block == r.turns.end()) return;
      next.emplace_back(block->first, std::pair{block->second, block->second->turns.begin()});
      std::push_heap(next.begin(), next.end(), later);
      ++block;
    };
    take_block();
    Waiter* best = nullptr;
    while (!next.empty()) {
      std::pop_heap(next.begin(), next.end(), later);
      auto [b, at] = next.back().second;
      next.pop_back();
      // The next block's first comes after this block's first.
      if (at == b->turns.begin()) take_block();
      Waiter* w = at->second;
      const auto answer = w->room ? w->room->ask() : CheckRoom::Answer::Start;
      if (answer == CheckRoom::Answer::Start) {
        best = w;
        break;
      }
      if (answer == CheckRoom::Answer::Refuse) refused.push_back(w);
      if (++at != b->turns.end()) {
        const auto& [person, source, last, arrival] = at->first;
        next.emplace_back(Ranks::Turn{person, source, found(running_by_block_, b->name), last, arrival},
                          std::pair{b, at});
        std::push_heap(next.begin(), next.end(), later);
      }
    }
    for (Waiter* w : refused) {
      const auto kept = *w->self;
      if (kept->rerun) {
        out.emplace_back(kept->rerun, nullptr);
      } else {
        kept->state = Waiter::State::Refused;
        kept->cv.notify_one();
      }
      remove_waiter(kept->self);
    }
    if (best == nullptr) break;
    const auto w = *best->self;
    remove_waiter(w->self);
    // Set aside by a client that has gone: nobody to run it for.
    if (w->rerun && w->rerun->gone()) continue;
    if (w->room) w->room->take();
    count_in(w->who);
    if (w->rerun) {
      out.emplace_back(w->rerun, std::make_shared<Place>(*this, w->who, w->room));
    } else {
      w->state = Waiter::State::Granted;
      w->cv.notify_one();  // under the mutex: the waiter cannot be gone before it
    }
  }
  return out;
}

void PasswordGate::run_again(Reruns reruns) {
  for (auto& [work, held] : reruns) {
    try {
      work->run_again(std::move(held));
    } catch (const std::exception&) {
      // Not queued again (the server stops): what it held goes back below.
    }
  }
}

// The gate's lock while a check enters, with the set-aside work granted
// meanwhile, to be run again once the lock is let go.
struct PasswordGate::Entering {
  std::unique_lock<std::mutex> lock;
  Reruns reruns;
  void finish() {
    auto out = std::move(reruns);
    reruns.clear();
    lock.unlock();
    run_again(std::move(out));
  }
};

PasswordGate::Entered PasswordGate::enter(const std::shared_ptr<CheckRoom>& room, Wait wait) {
  const auto rerun = current_rerun();
  const std::string origin = rerun ? rerun->origin() : std::string();
  const Who me_who{current_person(), rerun ? rerun->source() : std::string(),
                   rerun ? rerun->block() : std::string()};
  const auto taken = take_held();
  // Shed while it waited, to make room for a newcomer.
  if (const auto shed = std::dynamic_pointer_cast<Shed>(taken); shed && &shed->gate() == this) throw GateFull(false);
  Entering e{std::unique_lock(mutex_), {}};
  // A place an earlier wait of this run won.
  if (auto held = std::dynamic_pointer_cast<Place>(taken); held && &held->gate() == this) {
    if (auto entered = spend_won_place(*held, room, me_who, e)) return *entered;
  }
  if (auto entered = admit_now(room, origin, me_who, e)) return *entered;
  return wait_for_place(room, wait, rerun, origin, me_who, e);
}

std::optional<PasswordGate::Entered> PasswordGate::spend_won_place(Place& held, const std::shared_ptr<CheckRoom>& room,
                                                                   const Who& me_who, Entering& e) {
  auto [their_who, their_room] = held.spend();
  if (their_room == room) return Entered{true, their_who};
  // Won for another check of the run: the place serves this one if its
  // room has room.
  if (their_room) {
    their_room->count(std::nullopt);
    their_room->give_back(std::nullopt);
  }
  const auto answer = room ? room->ask() : CheckRoom::Answer::Start;
  if (answer == CheckRoom::Answer::Start) {
    if (room) room->take();
    return Entered{true, their_who};
  }
  count_out(their_who);
  if (answer == CheckRoom::Answer::Refuse) {
    e.reruns = grant();
    e.finish();
    return Entered{false, me_who};
  }
  return std::nullopt;
}

std::optional<PasswordGate::Entered> PasswordGate::admit_now(const std::shared_ptr<CheckRoom>& room,
                                                             const std::string& origin, const Who& me_who,
                                                             Entering& e) {
  // Too many of one network, or of one source, wait already, or too many in
  // all: those whose client has gone are swept out first (outside the lock),
  // then everything is looked at again.
  const auto over = [&](const std::unordered_map<std::string, std::size_t>& counts, const std::string& key,
                        std::size_t limit) {
    const auto found = counts.find(key);
    return found != counts.end() && found->second >= limit;
  };
  bool swept_origin = false;
  bool swept_source = false;
  bool swept_all = false;
  const auto sweep = [&](bool& swept, const std::string* of) {
    swept = true;
    e.finish();
    sweep_gone(of);
    e.lock.lock();
  };
  for (;;) {
    for (auto& rerun : grant()) e.reruns.push_back(std::move(rerun));
    if (running_ < limits_.slots) {
      // Whoever could start before this check has just been given a place.
      const auto answer = room ? room->ask() : CheckRoom::Answer::Start;
      if (answer == CheckRoom::Answer::Start) {
        if (room) room->take();
        count_in(me_who);
        e.finish();
        return Entered{true, me_who};
      }
      if (answer == CheckRoom::Answer::Refuse) {
        e.finish();
        return Entered{false, me_who};
      }
    } else if (room && room->ask() == CheckRoom::Answer::Refuse) {
      e.finish();
      return Entered{false, me_who};
    }
    if (!origin.empty() && over(waiting_by_origin_, origin, limits_.waiting_per_origin)) {
      if (!swept_origin) {
        sweep(swept_origin, &origin);
        continue;
      }
      e.finish();
      throw GateFull(true);
    }
    if (!me_who.source.empty() && waiting_of_source(me_who.source) >= limits_.waiting_per_source) {
      if (!swept_source) {
        sweep(swept_source, &me_who.source);
        continue;
      }
      e.finish();
      throw GateFull(true);
    }
    if (waiting_.size() >= limits_.waiting) {
      if (!swept_all) {
        sweep(swept_all, nullptr);
        continue;
      }
      // The room is full: one of the largest gives up its place, drawn
      // among equals, this newcomer counted among them.
      bool too_many = false;
      const auto victim = drawn_of_largest(&me_who, &too_many);
      if (victim == waiting_.end()) {
        e.finish();
        throw GateFull(too_many);
      }
      shed(victim, e.reruns);
    }
    return std::nullopt;
  }
}

PasswordGate::Entered PasswordGate::wait_for_place(const std::shared_ptr<CheckRoom>& room, Wait wait,
                                                   const std::shared_ptr<Rerun>& rerun, const std::string& origin,
                                                   const Who& me_who, Entering& e) {
  auto me = std::make_shared<Waiter>();
  me->who = me_who;
  me->origin = origin;
  me->room = room;
  if (wait == Wait::SetAside && rerun) me->rerun = rerun;
  waiting_.push_back(me);
  me->self = std::prev(waiting_.end());
  me->listed = true;
  ++waiting_by_origin_[origin];
  rank_in(*me, true);
  // The work goes back to whoever runs it; its thread is free.
  e.finish();
  if (me->rerun) throw SetAside{};
  // Waiting holds nothing the request's person shares with others.
  const OutsideWait outside;
  auto& lock = e.lock;
  lock.lock();
  while (me->state == Waiter::State::Waiting) {
    me->cv.wait_for(lock, std::chrono::milliseconds(100));
    if (me->state == Waiter::State::Waiting && work_abandoned()) {
      if (me->listed) remove_waiter(me->self);
      lock.unlock();
      throw ApiError::internal("gave up waiting to check a password: the client has gone");
    }
  }
  if (me->state == Waiter::State::Shed) throw GateFull(false);
  return {me->state == Waiter::State::Granted, me_who};
}

void PasswordGate::leave(const Who& who, const std::shared_ptr<CheckRoom>& room, std::optional<bool> matched) {
  Reruns reruns;
  if (room) room->count(matched);
  {
    std::lock_guard lock(mutex_);
    if (room) room->give_back(matched);
    count_out(who);
    reruns = grant();
  }
  run_again(std::move(reruns));
}

}  // namespace morvinta::core
