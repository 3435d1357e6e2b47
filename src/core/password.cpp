#include "core/password.hpp"

#include <argon2.h>
#include <boost/multi_index/composite_key.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ranked_index.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>
#include <fmt/format.h>
#include <openssl/rand.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/api_error.hpp"
#include "core/codec.hpp"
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

// Argon2's working memory (19 MiB a hash) comes straight from the system
// and goes straight back: through the allocator, freed blocks stayed
// resident a while in each arena, and a flood of hashes held hundreds of
// megabytes beyond those running.
int map_memory(std::uint8_t** memory, std::size_t bytes) {
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
  *memory = static_cast<std::uint8_t*>(block);
  return ARGON2_OK;
}

void unmap_memory(std::uint8_t* memory, std::size_t bytes) { ::munmap(memory, bytes); }

// The PHC string's base64: the standard alphabet without padding.
std::string phc_base64(const std::uint8_t* bytes, std::size_t size) {
  std::string text = base64_encode(std::string_view(reinterpret_cast<const char*>(bytes), size));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

std::optional<std::vector<std::uint8_t>> phc_unbase64(std::string_view text) {
  if (text.empty() || text.find('=') != std::string_view::npos) return std::nullopt;
  std::string padded(text);
  while (padded.size() % 4 != 0) padded += '=';
  try {
    auto bytes = base64_decode(padded);
    if (bytes.empty()) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::uint32_t> phc_number(std::string_view text, std::string_view name) {
  if (text.substr(0, name.size()) != name) return std::nullopt;
  text.remove_prefix(name.size());
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

argon2_context context_for(std::string_view password, std::uint8_t* salt, std::size_t salt_length, std::uint8_t* out,
                           std::size_t out_length) {
  argon2_context ctx{};
  ctx.out = out;
  ctx.outlen = static_cast<std::uint32_t>(out_length);
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = salt;
  ctx.saltlen = static_cast<std::uint32_t>(salt_length);
  ctx.allocate_cbk = map_memory;
  ctx.free_cbk = unmap_memory;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  return ctx;
}

}  // namespace

std::string hash_password(std::string_view password) {
  std::array<unsigned char, kSaltLength> salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) hashing_failed("secure random source failed");
  std::array<std::uint8_t, kHashLength> out{};
  argon2_context ctx = context_for(password, salt.data(), salt.size(), out.data(), out.size());
  ctx.t_cost = kTimeCost;
  ctx.m_cost = kMemoryKiB;
  ctx.lanes = kLanes;
  ctx.threads = kLanes;
  ctx.version = ARGON2_VERSION_13;
  const int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) hashing_failed(argon2_error_message(rc));
  return fmt::format("$argon2id$v={}$m={},t={},p={}${}${}", static_cast<unsigned>(ARGON2_VERSION_13), kMemoryKiB,
                     kTimeCost, kLanes, phc_base64(salt.data(), salt.size()), phc_base64(out.data(), out.size()));
}

bool verify_password(std::string_view password, std::string_view phc_hash) {
  // "$<type>$v=<version>$m=<KiB>,t=<passes>,p=<lanes>$<salt>$<hash>"; the
  // oldest form has no version.
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto dollar = phc_hash.find('$', start);
    parts.push_back(phc_hash.substr(start, dollar == std::string_view::npos ? std::string_view::npos : dollar - start));
    if (dollar == std::string_view::npos) break;
    start = dollar + 1;
  }
  if ((parts.size() != 5 && parts.size() != 6) || !parts[0].empty()) return false;
  argon2_type type;
  if (parts[1] == "argon2id") {
    type = Argon2_id;
  } else if (parts[1] == "argon2i") {
    type = Argon2_i;
  } else if (parts[1] == "argon2d") {
    type = Argon2_d;
  } else {
    return false;
  }
  std::uint32_t version = ARGON2_VERSION_10;
  std::size_t at = 2;
  if (parts.size() == 6) {
    const auto given = phc_number(parts[at++], "v=");
    if (!given) return false;
    version = *given;
  }
  const auto params = parts[at++];
  const auto first = params.find(',');
  const auto second = first == std::string_view::npos ? first : params.find(',', first + 1);
  if (second == std::string_view::npos) return false;
  const auto m = phc_number(params.substr(0, first), "m=");
  const auto t = phc_number(params.substr(first + 1, second - first - 1), "t=");
  const auto p = phc_number(params.substr(second + 1), "p=");
  auto salt = phc_unbase64(parts[at++]);
  const auto expected = phc_unbase64(parts[at]);
  if (!m || !t || !p || !salt || !expected) return false;
  std::vector<std::uint8_t> out(expected->size());
  argon2_context ctx = context_for(password, salt->data(), salt->size(), out.data(), out.size());
  ctx.t_cost = *t;
  ctx.m_cost = *m;
  ctx.lanes = *p;
  ctx.threads = *p;
  ctx.version = version;
  return argon2_verify_ctx(&ctx, reinterpret_cast<const char*>(expected->data()), type) == ARGON2_OK;
}

bool meets_password_rule(std::string_view password) {
  return is_valid_utf8(password) && utf8_length(password) >= kMinPasswordCharacters && !trim_unicode(password).empty();
}

namespace {

namespace bmi = boost::multi_index;

// Blocks with at most this many waiting are also kept by their number
// waiting (see Ranks::Entry::of_block), so that a draw among many small
// blocks of the same size is one look-up; a larger block changes its place
// there only when it crosses this size, so that a flood's block costs no
// more than a small one.
constexpr std::size_t kFewInBlock = 64;

std::size_t capped(std::size_t n) { return std::min(n, kFewInBlock + 1); }

template <class Map, class Key>
typename Map::mapped_type found(const Map& map, const Key& key) {
  const auto it = map.find(key);
  return it == map.end() ? typename Map::mapped_type{} : it->second;
}

}  // namespace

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

void PasswordGate::count_in(const Who& who) {
  ++running_;
  ++running_by_[who.person];
  ++running_by_source_[who.source];
  ++running_by_block_[who.block];
  most_ = std::max(most_, running_);
  // Round by round over the sources: the history is only an order, so it
  // may be forgotten when it grows past any real number of sources.
  if (last_turn_of_.size() > 4 * limits_.waiting) {
    last_turn_of_.clear();
    last_turn_of_[who.source] = ++turns_;
    rerank_all();
    return;
  }
  last_turn_of_[who.source] = ++turns_;
  rerank_running(who);
}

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
  r.set_block_waiting(b, b.waiting + 1);
  r.set_source_waiting(s, s.waiting + 1);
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
    const std::string name = b.name;
    r.blocks.erase(name);
  }
}

PasswordGate::Ranks::TurnInBlock PasswordGate::Ranks::turn_of(const Waiter& w) const {
  return {found(gate.running_by_, w.who.person), found(gate.running_by_source_, w.who.source),
          found(gate.last_turn_of_, w.who.source), w.arrival};
}

void PasswordGate::Ranks::place_turn(Block& b) {
  if (b.turned) turns.erase({b.first, &b});
  b.turned = !b.turns.empty();
  if (!b.turned) return;
  const auto& [person, source, last, arrival] = b.turns.begin()->first;
  b.first = {person, source, found(gate.running_by_block_, b.name), last, arrival};
  turns.emplace(b.first, &b);
}

void PasswordGate::Ranks::place_size(Block& b) {
  if (b.sized) sizes.erase(b.size);
  b.sized = b.waiting > 0;
  if (!b.sized) return;
  b.size = {b.waiting, b.sources_by_count.rbegin()->first, b.id};
  sizes.insert(b.size);
}

void PasswordGate::Ranks::set_block_waiting(Block& b, std::size_t n) {
  const bool moves = capped(b.waiting) != capped(n);
  b.waiting = n;
  if (!moves) return;
  auto& in_block = entries.get<InBlock>();
  const auto [from, to] = in_block.equal_range(boost::make_tuple(b.id));
  for (auto it = from; it != to; ++it) in_block.modify(it, [n](Entry& e) { e.of_block = capped(n); });
}

void PasswordGate::Ranks::set_source_waiting(Source& s, std::size_t n) {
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
  if (const auto b = r.blocks.find(who.block); b != r.blocks.end()) moved.push_back(b->second.get());
  std::sort(moved.begin(), moved.end());
  moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
  for (auto* b : moved) r.place_turn(*b);
}

void PasswordGate::rerank_all() {
  auto& r = *ranks_;
  for (auto& [name, b] : ranks_->blocks) {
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
