// The gate's counts of running checks and its waiters' places in the
// orders its choices follow.
#include "core/password_gate_ranks.hpp"

#include <algorithm>
#include <utility>

namespace morvinta::core {

using namespace gate_ranks;

// The counts change first and the reranking comes last, because turn_of() and place_turn() read
// them afresh.
void PasswordGate::count_in(const Who& who) {
  ++running_;
  ++running_by_[who.person];
  ++running_by_source_[who.source];
  ++running_by_block_[who.block];
  most_ = std::max(most_, running_);
  // Round by round over the sources: the history is only an order, so it
  // may be forgotten when it grows past any real number of sources.
  if (last_turn_of_.size() > 4 * limits_.waiting) {
    // With limits_.waiting at 100, a check that finds 401 sources remembered clears them.
    // Forgotten sources then read as 0, so waiters of many sources may change place, which
    // rerank_running(), moving one person's and one source's, would miss.
    last_turn_of_.clear();
    last_turn_of_[who.source] = ++turns_;
    rerank_all();
    return;
  }
  last_turn_of_[who.source] = ++turns_;
  rerank_running(who);
}

// A count that falls to zero is erased; found() reads an absent key as 0, so the order is the same
// and the maps don't keep idle entries.
void PasswordGate::count_out(const Who& who) {
  --running_;
  if (const auto it = running_by_.find(who.person); it != running_by_.end() && --it->second == 0) {
    running_by_.erase(it);
  }
  if (const auto it = running_by_source_.find(who.source); it != running_by_source_.end() && --it->second == 0) {
    running_by_source_.erase(it);
  }
  if (const auto it = running_by_block_.find(who.block); it != running_by_block_.end() && --it->second == 0) {
    running_by_block_.erase(it);
  }
  rerank_running(who);
}

void PasswordGate::rank_in(Waiter& w, bool for_turns) {
  auto& r = *ranks_;
  w.arrival = ++arrivals_;
  auto& made = r.blocks[w.who.block];
  if (!made) {
    made = std::make_unique<Ranks::Block>();
    made->name = w.who.block;
    made->id = ++r.blocks_made;
    r.by_id[made->id] = made.get();
  }
  Ranks::Block& b = *made;
  Ranks::Source& s = r.sources[w.who.source];
  w.block = &b;
  // Both totals rise before this waiter joins s.waiters, since set_source_waiting() goes through
  // each waiter's `entry`, which is not set yet for this one.
  r.set_block_waiting(b, b.waiting + 1);
  r.set_source_waiting(s, s.waiting + 1);
  // The source's first waiter in this block: set_source_waiting() did not count the source here,
  // so it is added at its new total. With 2 waiting in another block, that is sources_by_count[3].
  if (s.blocks[&b]++ == 0) ++b.sources_by_count[s.waiting];
  s.waiters.insert(&w);
  w.entry = r.entries.insert(Ranks::Entry{b.id, s.waiting, capped(b.waiting), w.arrival, &w}).first;
  w.ranked = true;
  w.for_turns = for_turns;
  r.place_size(b);
  if (for_turns) {
    r.persons[w.who.person].insert(&w);
    w.turn = r.turn_of(w);
    b.turns.emplace(w.turn, &w);
    r.place_turn(b);
  }
}

// Undoes rank_in(); a waiter that is not ranked is left alone, so a second call does nothing.
void PasswordGate::rank_out(Waiter& w) {
  if (!w.ranked) return;
  auto& r = *ranks_;
  Ranks::Block& b = *w.block;
  const auto source = r.sources.find(w.who.source);
  Ranks::Source& s = source->second;
  if (w.for_turns) {
    b.turns.erase(w.turn);
    if (const auto p = r.persons.find(w.who.person); p != r.persons.end()) {
      p->second.erase(&w);
      if (p->second.empty()) r.persons.erase(p);
    }
  }
  r.entries.erase(w.entry);
  s.waiters.erase(&w);
  // Must run while s.waiting is still the old total, the key under which the block counts this
  // source.
  if (const auto in = s.blocks.find(&b); --in->second == 0) {
    s.blocks.erase(in);
    if (const auto c = b.sources_by_count.find(s.waiting); --c->second == 0) b.sources_by_count.erase(c);
  }
  r.set_source_waiting(s, s.waiting - 1);
  r.set_block_waiting(b, b.waiting - 1);
  r.place_size(b);
  r.place_turn(b);
  w.ranked = false;
  if (s.waiting == 0) r.sources.erase(source);
  if (b.waiting == 0) {
    r.by_id.erase(b.id);
    // Erasing destroys the Block and its name, so the key is a copy.
    const std::string name = b.name;
    r.blocks.erase(name);
  }
}

PasswordGate::Ranks::TurnInBlock PasswordGate::Ranks::turn_of(const Waiter& w) const {
  return {found(gate.running_by_, w.who.person), found(gate.running_by_source_, w.who.source),
          found(gate.last_turn_of_, w.who.source), w.arrival};
}

// b.first is the key the block stands under in `turns`, so the old place is erased before it is
// overwritten. A first waiter at {0, 2, 7, 31} in a block with 5 checks running gives {0, 2, 5, 7,
// 31}.
void PasswordGate::Ranks::place_turn(Block& b) {
  if (b.turned) turns.erase({b.first, &b});
  b.turned = !b.turns.empty();
  if (!b.turned) return;
  const auto& [person, source, last, arrival] = b.turns.begin()->first;
  b.first = {person, source, found(gate.running_by_block_, b.name), last, arrival};
  turns.emplace(b.first, &b);
}

// REQUIRES: sources_by_count is not empty while b.waiting > 0, as its last key is read.
void PasswordGate::Ranks::place_size(Block& b) {
  if (b.sized) sizes.erase(b.size);
  b.sized = b.waiting > 0;
  if (!b.sized) return;
  b.size = {b.waiting, b.sources_by_count.rbegin()->first, b.id};
  sizes.insert(b.size);
}

// From 64 to 65 every entry of the block moves; from 65 to 66 none does, both being capped at 65.
// Changing of_block leaves the InBlock key alone, so the loop's range stays in order.
void PasswordGate::Ranks::set_block_waiting(Block& b, std::size_t n) {
  const bool moves = capped(b.waiting) != capped(n);
  b.waiting = n;
  if (!moves) return;
  auto& in_block = entries.get<InBlock>();
  const auto [from, to] = in_block.equal_range(boost::make_tuple(b.id));
  for (auto it = from; it != to; ++it) in_block.modify(it, [n](Entry& e) { e.of_block = capped(n); });
}

void PasswordGate::Ranks::set_source_waiting(Source& s, std::size_t n) {
  // Sizes are placed in a later loop, once these counts have moved from the old total to `n`.
  for (const auto& [b, _] : s.blocks) {
    if (const auto c = b->sources_by_count.find(s.waiting); --c->second == 0) b->sources_by_count.erase(c);
    ++b->sources_by_count[n];
  }
  s.waiting = n;
  for (Waiter* w : s.waiters) entries.modify(w->entry, [n](Entry& e) { e.of_source = n; });
  for (const auto& [b, _] : s.blocks) place_size(*b);
}

void PasswordGate::rerank_running(const Who& who) {
  auto& r = *ranks_;
  std::vector<Ranks::Block*> moved;
  const auto rerank = [&](Waiter* w) {
    // The erase needs the old key, so w->turn is replaced only afterwards. A waiter reached
    // through both its person and its source is moved twice, to the same place.
    w->block->turns.erase(w->turn);
    w->turn = r.turn_of(*w);
    w->block->turns.emplace(w->turn, w);
    moved.push_back(w->block);
  };
  if (const auto p = r.persons.find(who.person); p != r.persons.end()) {
    for (Waiter* w : p->second) rerank(w);
  }
  if (const auto s = r.sources.find(who.source); s != r.sources.end()) {
    for (Waiter* w : s->second.waiters) {
      if (w->for_turns) rerank(w);
    }
  }
  // Added even when none of its waiters moved, since the block's own running count is part of its
  // place.
  if (const auto b = r.blocks.find(who.block); b != r.blocks.end()) moved.push_back(b->second.get());
  std::sort(moved.begin(), moved.end());
  moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
  for (auto* b : moved) r.place_turn(*b);
}

void PasswordGate::rerank_all() {
  auto& r = *ranks_;
  for (auto& [name, b] : ranks_->blocks) {
    // Built anew, as the keys of a map cannot be changed in place.
    std::map<Ranks::TurnInBlock, Waiter*> turns;
    for (auto& [_, w] : b->turns) {
      w->turn = r.turn_of(*w);
      turns.emplace(w->turn, w);
    }
    b->turns.swap(turns);
    r.place_turn(*b);
  }
}

std::size_t PasswordGate::waiting_of_source(const std::string& source) const {
  const auto s = ranks_->sources.find(source);
  return s == ranks_->sources.end() ? 0 : s->second.waiting;
}

}  // namespace morvinta::core
