// What the password gate's files share: its waiters and the orders its
// choices follow. For the gate's own files only.
#pragma once

#include <boost/multi_index/composite_key.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ranked_index.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/password.hpp"

namespace morvinta::core {

namespace gate_ranks {

// Blocks with at most this many waiting are also kept by their number
// waiting (see Ranks::Entry::of_block), so that a draw among many small
// blocks of the same size is one look-up; a larger block changes its place
// there only when it crosses this size, so that a flood's block costs no
// more than a small one.
inline constexpr std::size_t kFewInBlock = 64;

inline std::size_t capped(std::size_t n) { return std::min(n, kFewInBlock + 1); }

template <class Map, class Key>
typename Map::mapped_type found(const Map& map, const Key& key) {
  const auto it = map.find(key);
  return it == map.end() ? typename Map::mapped_type{} : it->second;
}

}  // namespace gate_ranks

namespace bmi = boost::multi_index;

// The waiters in the orders the gate's choices follow, kept as they come
// and go and as the counts behind those orders change, so that no choice
// looks at every waiter:
// - turns: each block's waiters by (checks running for their person, for
//   their source, their source's last turn, arrival), and the blocks by
//   their first with the block's own running checks in third place, which
//   is grant()'s order. A change of a person's or a source's count moves
//   only that one's waiters (a few: they are bounded by origin and source),
//   a change of a block's count moves only the block.
// - draws: each waiter by (block, its source's number waiting, arrival),
//   and by (its block's number waiting up to kFewInBlock + 1, its source's,
//   arrival), both ranked, and the blocks by (number waiting, most of one
//   source): the equals of drawn_of_largest() are one range of these (or a
//   few, when several large blocks are equal), and the one drawn is found
//   by its rank.
struct PasswordGate::Ranks {
  // Checks running for the person, for the source, the source's last turn,
  // arrival.
  using TurnInBlock = std::tuple<std::size_t, std::size_t, std::uint64_t, std::uint64_t>;
  // The same with the block's running checks in third place.
  using Turn = std::tuple<std::size_t, std::size_t, std::size_t, std::uint64_t, std::uint64_t>;
  struct Entry {
    std::uint64_t block;
    std::size_t of_source;
    std::size_t of_block;
    std::uint64_t arrival;
    Waiter* waiter;
  };
  struct InBlock {};
  struct BySize {};
  using Entries = bmi::multi_index_container<
      Entry, bmi::indexed_by<
                 bmi::ranked_unique<bmi::tag<InBlock>,
                                    bmi::composite_key<Entry, bmi::member<Entry, std::uint64_t, &Entry::block>,
                                                       bmi::member<Entry, std::size_t, &Entry::of_source>,
                                                       bmi::member<Entry, std::uint64_t, &Entry::arrival>>>,
                 bmi::ranked_unique<bmi::tag<BySize>,
                                    bmi::composite_key<Entry, bmi::member<Entry, std::size_t, &Entry::of_block>,
                                                       bmi::member<Entry, std::size_t, &Entry::of_source>,
                                                       bmi::member<Entry, std::uint64_t, &Entry::arrival>>>>>;
  using Size = std::tuple<std::size_t, std::size_t, std::uint64_t>;  // waiting, most of one source, id

  struct Block {
    std::string name;
    std::uint64_t id = 0;
    std::size_t waiting = 0;
    // Of the sources with waiters here: how many have each number waiting.
    std::map<std::size_t, std::size_t> sources_by_count;
    Size size{};
    bool sized = false;
    std::map<TurnInBlock, Waiter*> turns;
    Turn first{};
    bool turned = false;
  };
  struct Source {
    std::size_t waiting = 0;
    std::unordered_map<Block*, std::size_t> blocks;  // its waiters in each
    std::unordered_set<Waiter*> waiters;
  };

  std::unordered_map<std::string, std::unique_ptr<Block>> blocks;
  std::unordered_map<std::uint64_t, Block*> by_id;
  std::unordered_map<std::string, Source> sources;
  std::unordered_map<PersonKey, std::unordered_set<Waiter*>> persons;
  std::set<std::pair<Turn, Block*>> turns;
  std::set<Size> sizes;
  Entries entries;
  std::uint64_t blocks_made = 0;

  explicit Ranks(const PasswordGate& gate) : gate(gate) {}
  // Where the counts behind the orders are. REQUIRES: the gate's mutex_ held.
  const PasswordGate& gate;
  TurnInBlock turn_of(const Waiter& w) const;
  void place_turn(Block& b);
  void place_size(Block& b);
  void set_block_waiting(Block& b, std::size_t n);
  void set_source_waiting(Source& s, std::size_t n);
};

struct PasswordGate::Waiter {
  Who who;
  std::string origin;
  std::shared_ptr<CheckRoom> room;
  // Set aside: run again at its turn. Else a thread waits on `cv`.
  std::shared_ptr<Rerun> rerun;
  std::condition_variable cv;
  enum class State { Waiting, Granted, Refused, Shed } state = State::Waiting;
  // Its place in waiting_ while `listed`, so that a sweep finds it again
  // without a search.
  Waiters::iterator self;
  bool listed = false;
  // Its places in ranks_, while ranked.
  std::uint64_t arrival = 0;
  Ranks::Block* block = nullptr;
  Ranks::Entries::iterator entry;
  Ranks::TurnInBlock turn{};
  bool ranked = false;
  bool for_turns = false;
};

}  // namespace morvinta::core
