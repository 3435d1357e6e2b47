/*
 * Finds four kinds of anomalies in candidate bookings: profit-and-loss amounts outside an
 * account's usual range, VAT account combinations new to an account, invoice references shared
 * between bookings, and equal relation totals close in date. Bookings are fed one at a time to a
 * tally that keeps numbered texts and compact records, and finish then runs one pass per kind over
 * them. The first two passes measure candidates against a history of the other bookings; the two
 * duplicate passes compare all bookings with each other but report candidates alone.
 * detect_anomalies groups a flat list of lines into bookings and drives the same tally.
 */
#include "modules/checks/anomaly.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/text.hpp"
#include "core/unicode_case.hpp"

namespace morvinta::books {

namespace {

using core::Decimal;

// History needed before anything is judged: 12 amounts on an account for a range, 8 bookings with
// an account for its VAT combinations. Possible duplicates may lie up to 10 days apart, the tenth
// included.
constexpr std::size_t kMinOutlierSample = 12;
constexpr std::uint32_t kMinComboHistory = 8;
constexpr std::int64_t kMaxDuplicateDays = 10;
// Stands for no number: a line without a relation, or an account without a usual combination.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Median of a sorted, non-empty sample.
Decimal median(const std::vector<Decimal>& sorted) {
  const std::size_t n = sorted.size();
  // Five amounts give the one at index 2; for 1, 2, 4, 9 the middle pair gives (2 + 4) / 2 = 3.
  if (n % 2 == 1) return sorted[n / 2];
  return (sorted[n / 2 - 1] + sorted[n / 2]) / Decimal(2);
}

// Both ends belong to the range: an amount equal to low or high is no outlier.
struct Bounds {
  Decimal low;
  Decimal high;
};

// None when the sample is too small, has no spread, or leaves the decimal range.
std::optional<Bounds> typical_bounds(std::vector<Decimal> sample) {
  if (sample.size() < kMinOutlierSample) return std::nullopt;
  try {
    std::sort(sample.begin(), sample.end());
    const Decimal mid = median(sample);
    std::vector<Decimal> deviations;
    deviations.reserve(sample.size());
    for (const auto& x : sample) deviations.push_back((x - mid).abs());
    std::sort(deviations.begin(), deviations.end());
    const Decimal mad = median(deviations);
    // More than half of the amounts are the same here, and a margin of zero would flag all that
    // differ from them.
    if (mad.is_zero()) return std::nullopt;
    // The factor is 1.4826 * 4 = 5.9304. With a median of 100 and a median deviation of 2, the
    // margin is 11.8608 and the range runs from 88.1392 to 111.8608.
    const Decimal margin = mad * Decimal::from_scaled(14826, 4) * Decimal(4);
    return Bounds{mid - margin, mid + margin};
  } catch (const core::DecimalError&) {
    return std::nullopt;
  }
}

// Distinct texts numbered in order of first appearance; the texts are
// owned here, since the lines that bring them are gone by the end.
class Interned {
 public:
  // Numbers run from 0 without gaps, so callers use them as vector indexes. The map key must be a
  // view of the stored text, not of the argument, which may be gone after the call.
  std::uint32_t number(std::string_view text) {
    const auto it = numbers_.find(text);
    if (it != numbers_.end()) return it->second;
    const auto n = static_cast<std::uint32_t>(texts_.size());
    numbers_.emplace(texts_.emplace_back(text), n);
    return n;
  }
  std::size_t size() const { return texts_.size(); }
  std::string_view text(std::uint32_t n) const { return texts_[n]; }
  // Each number's place in the sorted order of the texts.
  std::vector<std::uint32_t> ranks() const {
    // For c, a, b numbered 0, 1, 2 the sorted order is 1, 2, 0, and turning it round gives the
    // ranks 2, 0, 1.
    std::vector<std::uint32_t> order(texts_.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return texts_[a] < texts_[b]; });
    std::vector<std::uint32_t> rank(order.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) rank[order[k]] = k;
    return rank;
  }

 private:
  std::deque<std::string> texts_;  // stable addresses for the keys below
  std::unordered_map<std::string_view, std::uint32_t> numbers_;
};

// A VAT account combination as account numbers, sorted and without repeats.
using Combo = std::vector<std::uint32_t>;

// Depends on the order of the numbers, so it relies on combinations being sorted; vector equality
// settles any clash.
struct ComboHash {
  std::size_t operator()(const Combo& c) const noexcept {
    std::size_t h = c.size();
    for (const auto x : c) h = h * 1000003U ^ x;
    return h;
  }
};

// A blank reference counts as none. " INV-7 " and "inv-7" give the same key, so case and outer
// white space do not hide a duplicate.
std::optional<std::string> reference_key(const std::optional<std::string>& invoice_ref) {
  if (!invoice_ref) return std::nullopt;
  std::string trimmed = core::trim_unicode(*invoice_ref);
  if (trimmed.empty()) return std::nullopt;
  return core::unicode_lower(trimmed);
}

// True when the reference is its own key: ASCII without capitals, and no
// white space at either end (nothing to trim or lower-case).
bool is_own_key(std::string_view ref) {
  if (ref.empty() || ref.front() <= ' ' || ref.back() <= ' ') return false;
  return std::none_of(ref.begin(), ref.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z');
  });
}

// The key of a line's reference: a view of the reference itself where it
// needs no change, else of the trimmed, lower-cased text kept in `made`.
std::optional<std::string_view> reference_view(const std::optional<std::string>& invoice_ref, std::string& made) {
  // The view lives no longer than the line or the next change of `made`, so the caller must copy
  // it before it reads another reference.
  if (!invoice_ref) return std::nullopt;
  if (is_own_key(*invoice_ref)) return std::string_view(*invoice_ref);
  auto key = reference_key(invoice_ref);
  if (!key) return std::nullopt;
  made = std::move(*key);
  return std::string_view(made);
}

// A candidate's profit-and-loss line, measured against the history at the end.
struct CandidateLine {
  std::int64_t transaction_id = 0;
  std::uint32_t booking = 0;
  std::uint32_t account = 0;
  Decimal amount;
};

// A candidate booking's VAT combination and its profit-and-loss accounts
// (in order of first appearance, at [first, last) of the shared list).
struct CandidateCombo {
  std::int64_t transaction_id = 0;
  std::uint32_t combo = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// One booking's invoice reference of one relation as a key; the text lies
// in the tally's reference store. The hash puts equal keys side by side
// when sorted.
struct ReferenceEntry {
  std::uint64_t hash = 0;
  std::int64_t transaction_id = 0;
  std::uint32_t relation = 0;
  // A position instead of a view, as the reference store may move its text while it grows.
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  bool candidate = false;
};

// The total of one booking's profit-and-loss lines of one relation.
struct RelationTotal {
  std::int64_t transaction_id = 0;
  std::uint32_t relation = 0;
  Decimal total;
  core::Date date;
  bool candidate = false;
  // Set by a profit-and-loss line of this relation that has a reference; a reference on other
  // lines does not count.
  bool has_reference = false;
  bool overflowed = false;
};

}  // namespace

// What the bookings leave behind until finish. Accounts, relations and combinations are kept as
// numbers: history and uses are indexed by account number and grow together, combos by combination
// number.
struct AnomalyTally::State {
  Interned accounts;
  Interned relations;
  std::uint32_t bookings = 0;
  bool any_candidate = false;

  // Amount outliers: the history's amounts per account, the candidates' lines.
  std::vector<std::vector<Decimal>> history;
  std::vector<CandidateLine> candidate_lines;

  // VAT combinations: bookings per account, and per account and combination,
  // in the history; the candidates' combinations and accounts.
  std::vector<Combo> combos;
  std::unordered_map<Combo, std::uint32_t, ComboHash> combo_numbers;
  // History bookings per account. Each rise here goes with one in `seen`, so an account with uses
  // has a combination there.
  std::vector<std::uint32_t> uses;
  std::unordered_map<std::uint64_t, std::uint32_t> seen;
  std::vector<CandidateCombo> candidate_combos;
  std::vector<std::uint32_t> candidate_accounts;

  // Duplicate invoices and possible duplicates.
  std::string reference_texts;
  std::vector<ReferenceEntry> references;
  std::vector<RelationTotal> totals;

  // Per booking, reused.
  std::vector<std::uint32_t> line_account, line_relation;
  std::vector<char> line_reference;
  std::vector<std::uint32_t> pl;
  Combo vat;
  std::string made;

  // Account in the upper 32 bits, combination in the lower: account 3 with combination 5 gives
  // 12884901893. The vat_combos pass splits it again the same way.
  static std::uint64_t combo_key(std::uint32_t account, std::uint32_t combo) {
    return (static_cast<std::uint64_t>(account) << 32) | combo;
  }
  std::string_view reference_text(const ReferenceEntry& e) const {
    return std::string_view(reference_texts).substr(e.offset, e.length);
  }

  void add(std::span<const AnomalyLine> lines, bool candidate);
  void add_outlier_lines(std::span<const AnomalyLine> lines, std::int64_t id, std::uint32_t booking, bool candidate);
  void add_vat_combo(std::span<const AnomalyLine> lines, std::int64_t id, bool candidate);
  void add_references(std::span<const AnomalyLine> lines, std::int64_t id, bool candidate);
  void add_totals(std::span<const AnomalyLine> lines, std::int64_t id, bool candidate);

  void outliers(std::vector<Anomaly>& out);
  void vat_combos(std::vector<Anomaly>& out);
  std::unordered_set<std::int64_t> duplicate_invoices(std::vector<Anomaly>& out);
  void possible_duplicates(const std::unordered_set<std::int64_t>& duplicate_invoices, std::vector<Anomaly>& out);
};

// Takes the lines of one booking; the id is read from the first line and holds for all. Accounts
// get their numbers and the per-account vectors their size before the four steps, which index by
// them. add_references must come before add_totals, which reads its marks.
void AnomalyTally::State::add(std::span<const AnomalyLine> lines, bool candidate) {
  if (lines.empty()) return;
  const std::int64_t id = lines.front().transaction_id;
  const std::uint32_t booking = bookings++;
  any_candidate = any_candidate || candidate;
  line_account.resize(lines.size());
  line_relation.resize(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    line_account[i] = accounts.number(lines[i].account_id);
    line_relation[i] = lines[i].relation_id ? relations.number(*lines[i].relation_id) : kNone;
  }
  if (history.size() < accounts.size()) {
    history.resize(accounts.size());
    uses.resize(accounts.size(), 0);
  }
  add_outlier_lines(lines, id, booking, candidate);
  add_vat_combo(lines, id, candidate);
  add_references(lines, id, candidate);
  add_totals(lines, id, candidate);
}

void AnomalyTally::State::add_outlier_lines(std::span<const AnomalyLine> lines, std::int64_t id,
                                            std::uint32_t booking, bool candidate) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != AnomalyLineKind::ProfitLossAccount) continue;
    // Candidate amounts stay out of the history, so that an odd amount does not widen the range it
    // is measured against.
    if (candidate) {
      candidate_lines.push_back({id, booking, line_account[i], lines[i].amount});
    } else {
      history[line_account[i]].push_back(lines[i].amount);
    }
  }
}

// A booking without VAT lines has the empty combination, which is counted and compared like the
// others. `pl` holds an account once, so a history booking with three lines on it adds 1 to uses.
void AnomalyTally::State::add_vat_combo(std::span<const AnomalyLine> lines, std::int64_t id, bool candidate) {
  pl.clear();
  vat.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::uint32_t account = line_account[i];
    if (lines[i].kind == AnomalyLineKind::ProfitLossAccount) {
      if (std::find(pl.begin(), pl.end(), account) == pl.end()) pl.push_back(account);
    } else if (lines[i].kind == AnomalyLineKind::VatAccount) {
      vat.push_back(account);
    }
  }
  // Line order and repeats must not make a new combination: VAT accounts 7, 2, 7 become 2, 7.
  std::sort(vat.begin(), vat.end());
  vat.erase(std::unique(vat.begin(), vat.end()), vat.end());
  // The next number is the size of combos before the push, which keeps number and index equal.
  const auto [it, fresh] = combo_numbers.try_emplace(vat, static_cast<std::uint32_t>(combos.size()));
  if (fresh) combos.push_back(vat);
  const std::uint32_t combo = it->second;
  if (candidate) {
    const auto first = static_cast<std::uint32_t>(candidate_accounts.size());
    candidate_accounts.insert(candidate_accounts.end(), pl.begin(), pl.end());
    candidate_combos.push_back({id, combo, first, static_cast<std::uint32_t>(candidate_accounts.size())});
  } else {
    for (const auto account : pl) {
      ++uses[account];
      ++seen[combo_key(account, combo)];
    }
  }
}

void AnomalyTally::State::add_references(std::span<const AnomalyLine> lines, std::int64_t id, bool candidate) {
  // Reset for the whole booking, as lines skipped below must read as without reference in
  // add_totals.
  line_reference.assign(lines.size(), 0);
  const std::size_t own = references.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (line_relation[i] == kNone) continue;
    const auto key = reference_view(lines[i].invoice_ref, made);
    if (!key) continue;
    line_reference[i] = 1;
    const std::uint32_t relation = line_relation[i];
    // The relation is mixed in so that the same reference of two relations seldom meets in one
    // run. The hash merely groups; equality is still tested on relation and text.
    const std::uint64_t hash = std::hash<std::string_view>{}(*key) * 0x9E3779B97F4A7C15ULL ^ relation;
    // The same key twice in one booking is one booking with that key.
    const bool again = std::any_of(references.begin() + static_cast<std::ptrdiff_t>(own), references.end(),
                                   [&](const ReferenceEntry& e) {
                                     return e.hash == hash && e.relation == relation && reference_text(e) == *key;
                                   });
    if (again) continue;
    const auto offset = static_cast<std::uint32_t>(reference_texts.size());
    reference_texts += *key;
    references.push_back({hash, id, relation, offset, static_cast<std::uint32_t>(key->size()), candidate});
  }
}

void AnomalyTally::State::add_totals(std::span<const AnomalyLine> lines, std::int64_t id, bool candidate) {
  // A booking has few relations: its groups are found by a look along its own.
  const std::size_t own = totals.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    if (l.kind != AnomalyLineKind::ProfitLossAccount || line_relation[i] == kNone) continue;
    const std::uint32_t relation = line_relation[i];
    auto group = std::find_if(totals.begin() + static_cast<std::ptrdiff_t>(own), totals.end(),
                              [&](const RelationTotal& g) { return g.relation == relation; });
    if (group == totals.end()) {
      totals.push_back(RelationTotal{id, relation, l.amount, l.date, candidate, false, false});
      group = totals.end() - 1;
    } else {
      const auto sum = group->total.checked_add(l.amount);
      if (!sum) group->overflowed = true;
      else group->total = *sum;
    }
    if (line_reference[i]) group->has_reference = true;
  }
}

void AnomalyTally::State::outliers(std::vector<Anomaly>& out) {
  std::vector<std::optional<Bounds>> bounds(history.size());
  for (std::size_t a = 0; a < history.size(); ++a) {
    // The amounts are moved out and their memory freed account by account, so this pass can run
    // once per state.
    bounds[a] = typical_bounds(std::move(history[a]));
    std::vector<Decimal>().swap(history[a]);
  }
  std::set<std::pair<std::uint32_t, std::uint32_t>> reported;  // booking, account
  for (const auto& l : candidate_lines) {
    const auto& b = bounds[l.account];
    if (!b) continue;
    if (l.amount >= b->low && l.amount <= b->high) continue;
    // Reports the first line outside the range for this booking and account; further ones are
    // dropped.
    if (!reported.emplace(l.booking, l.account).second) continue;
    out.push_back(AmountOutlier{l.transaction_id, std::string(accounts.text(l.account)), l.amount, b->low, b->high});
  }
}

void AnomalyTally::State::vat_combos(std::vector<Anomaly>& out) {
  // Each combination with its accounts in the order of their texts, so
  // that combinations compare as their texts would.
  const auto rank = accounts.ranks();
  std::vector<std::string_view> by_rank(rank.size());
  for (std::uint32_t a = 0; a < rank.size(); ++a) by_rank[rank[a]] = accounts.text(a);
  std::vector<Combo> ranked(combos.size());
  for (std::size_t c = 0; c < combos.size(); ++c) {
    for (const auto a : combos[c]) ranked[c].push_back(rank[a]);
    // Combinations were sorted by number, in order of first appearance; by rank the order can
    // differ, so they are sorted anew.
    std::sort(ranked[c].begin(), ranked[c].end());
  }
  const auto texts = [&](std::uint32_t combo) {
    std::vector<std::string> list;
    list.reserve(ranked[combo].size());
    for (const auto r : ranked[combo]) list.emplace_back(by_rank[r]);
    return list;
  };
  // The most frequent combination per account; on a tie the first in sorted order.
  std::vector<std::uint32_t> usual(uses.size(), kNone);
  std::vector<std::uint32_t> usual_count(uses.size(), 0);
  for (const auto& [k, count] : seen) {
    const auto account = static_cast<std::uint32_t>(k >> 32);
    const auto combo = static_cast<std::uint32_t>(k & 0xFFFFFFFFU);
    // The map has no fixed order, so a tie needs a rule: with two combinations at 5 bookings, the
    // one whose texts sort first wins in either order of visit.
    if (count > usual_count[account] ||
        (count == usual_count[account] && usual[account] != kNone && ranked[combo] < ranked[usual[account]])) {
      usual_count[account] = count;
      usual[account] = combo;
    }
  }
  for (const auto& c : candidate_combos) {
    for (std::uint32_t k = c.first; k < c.last; ++k) {
      const std::uint32_t account = candidate_accounts[k];
      if (uses[account] < kMinComboHistory) continue;
      // One history booking with the combination is enough to accept it. Past this point the usual
      // combination exists, since the account has at least 8 uses.
      if (seen.contains(combo_key(account, c.combo))) continue;
      out.push_back(AccountVatCombo{c.transaction_id, std::string(accounts.text(account)), texts(c.combo),
                                    texts(usual[account])});
    }
  }
}

std::unordered_set<std::int64_t> AnomalyTally::State::duplicate_invoices(std::vector<Anomaly>& out) {
  auto& entries = references;
  // Sorted on the hash (cheap), then within a run of one hash on the key
  // itself, so that keys that merely share a hash stay apart.
  std::sort(entries.begin(), entries.end(), [](const ReferenceEntry& a, const ReferenceEntry& b) {
    // Ascending ids within a hash let the check below compare the ends of a run, and the stable
    // sort later keeps them ascending per key.
    return std::tie(a.hash, a.transaction_id) < std::tie(b.hash, b.transaction_id);
  });
  const auto same_key = [&](const ReferenceEntry& a, const ReferenceEntry& b) {
    return a.relation == b.relation && reference_text(a) == reference_text(b);
  };
  struct Shared {
    std::string_view relation;
    std::string_view reference;
    std::vector<std::pair<std::int64_t, bool>> ids;  // ascending, each once; with its candidacy
  };
  std::vector<Shared> shared;
  for (std::size_t run = 0; run < entries.size();) {
    std::size_t end = run + 1;
    while (end < entries.size() && entries[end].hash == entries[run].hash) ++end;
    // Ids ascend here, so equal ends mean the run is one booking and nothing is shared.
    if (entries[run].transaction_id != entries[end - 1].transaction_id) {
      std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(run),
                       entries.begin() + static_cast<std::ptrdiff_t>(end),
                       [&](const ReferenceEntry& a, const ReferenceEntry& b) {
                         return std::pair(a.relation, reference_text(a)) < std::pair(b.relation, reference_text(b));
                       });
      for (std::size_t k = run; k < end;) {
        std::size_t key_end = k + 1;
        while (key_end < end && same_key(entries[key_end], entries[k])) ++key_end;
        std::vector<std::pair<std::int64_t, bool>> ids;
        for (std::size_t m = k; m < key_end; ++m) {
          if (ids.empty() || ids.back().first != entries[m].transaction_id) {
            ids.emplace_back(entries[m].transaction_id, entries[m].candidate);
          }
        }
        if (ids.size() >= 2) shared.push_back({relations.text(entries[k].relation), reference_text(entries[k]), std::move(ids)});
        k = key_end;
      }
    }
    run = end;
  }
  // Taken in the order of relation and reference text.
  std::sort(shared.begin(), shared.end(), [](const Shared& a, const Shared& b) {
    return std::tie(a.relation, a.reference) < std::tie(b.relation, b.reference);
  });
  std::unordered_set<std::int64_t> reported;
  for (const auto& key : shared) {
    for (const auto& [id, candidate] : key.ids) {
      if (!candidate || reported.contains(id)) continue;
      // The lowest other id: for 4, 7, 9, booking 4 names 7, while 7 and 9 name 4.
      const std::int64_t other = key.ids[0].first != id ? key.ids[0].first : key.ids[1].first;
      reported.insert(id);
      out.emplace_back(std::in_place_type<DuplicateInvoice>, id, other, std::string(key.relation),
                       std::string(key.reference));
    }
  }
  return reported;
}

void AnomalyTally::State::possible_duplicates(const std::unordered_set<std::int64_t>& duplicate_invoices,
                                              std::vector<Anomaly>& out) {
  // A zero total would pair unrelated bookings that cancel out, and an overflowed one need not be
  // the real sum.
  std::erase_if(totals, [](const RelationTotal& g) { return g.total.is_zero() || g.overflowed; });
  // Equal relation and total side by side (equal values whatever their
  // scale), each run by date.
  std::sort(totals.begin(), totals.end(), [](const RelationTotal& a, const RelationTotal& b) {
    if (a.relation != b.relation) return a.relation < b.relation;
    if (const auto c = a.total <=> b.total; c != 0) return c < 0;
    return std::tie(a.date, a.transaction_id) < std::tie(b.date, b.transaction_id);
  });
  // Runs of two or more, in the order of relation and total as text.
  struct Shared {
    std::string_view relation;
    std::string total;
    std::size_t begin = 0, end = 0;
  };
  std::vector<Shared> shared;
  for (std::size_t run = 0; run < totals.size();) {
    std::size_t end = run + 1;
    while (end < totals.size() && totals[end].relation == totals[run].relation && totals[end].total == totals[run].total) {
      ++end;
    }
    if (end - run >= 2) {
      // Normalized text is the same for equal totals of different scale. It sorts as text, so 100
      // comes before 20.
      shared.push_back({relations.text(totals[run].relation), totals[run].total.normalized().to_string(), run, end});
    }
    run = end;
  }
  std::sort(shared.begin(), shared.end(), [](const Shared& a, const Shared& b) {
    return std::tie(a.relation, a.total) < std::tie(b.relation, b.total);
  });

  std::unordered_set<std::int64_t> reported;
  for (const auto& set : shared) {
    for (std::size_t i = set.begin; i < set.end; ++i) {
      for (std::size_t j = i + 1; j < set.end; ++j) {
        const auto& first = totals[i];
        const auto& second = totals[j];
        const std::int64_t days = core::days_between(first.date, second.date);
        // Sorted by date: every later one lies further away still.
        if (days > kMaxDuplicateDays) break;
        // Two bookings that both have a reference are left to the reference check; from here on at
        // least one lacks it.
        if (first.has_reference && second.has_reference) continue;
        // Either side may be the candidate. If both are, both can be reported, naming each other;
        // a booking already reported in this pass or as a duplicate invoice is skipped.
        for (const auto& [self, other] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
          const auto id = self->transaction_id;
          if (!self->candidate || duplicate_invoices.contains(id) || reported.contains(id)) continue;
          reported.insert(id);
          out.emplace_back(std::in_place_type<PossibleDuplicate>, id, other->transaction_id, std::string(set.relation),
                           self->total, days);
        }
      }
    }
  }
}

std::string_view anomaly_type_name(const Anomaly& anomaly) noexcept {
  // In the order of the variant's alternatives, as its index picks the name; both must change
  // together.
  static constexpr std::string_view kNames[] = {"amount_outlier", "account_vat_combo", "duplicate_invoice",
                                                "possible_duplicate"};
  return kNames[anomaly.index()];
}

std::int64_t anomaly_transaction_id(const Anomaly& anomaly) noexcept {
  // Compiles only while each alternative has a transaction_id.
  return std::visit([](const auto& a) { return a.transaction_id; }, anomaly);
}

AnomalyTally::AnomalyTally() : state_(std::make_unique<State>()) {}
// Defaulted here, where State is complete, as destroying it needs.
AnomalyTally::~AnomalyTally() = default;

void AnomalyTally::add_booking(std::span<const AnomalyLine> lines, bool candidate) { state_->add(lines, candidate); }

std::vector<Anomaly> AnomalyTally::finish() {
  std::vector<Anomaly> out;
  auto& s = *state_;
  if (!s.any_candidate) return out;
  // The order of these calls is the order of the result. duplicate_invoices must run before
  // possible_duplicates, which leaves out the bookings it reported.
  s.outliers(out);
  s.vat_combos(out);
  const auto duplicate_invoices = s.duplicate_invoices(out);
  s.possible_duplicates(duplicate_invoices, out);
  // The passes have emptied and reordered the old state, so a fresh one takes its place. `s`
  // refers to the old one and must not be used after this line; the results own their texts.
  state_ = std::make_unique<State>();
  return out;
}

std::vector<Anomaly> detect_anomalies(const std::vector<AnomalyLine>& lines,
                                      const std::unordered_set<std::int64_t>& candidates) {
  if (candidates.empty()) return {};
  // Bookings in order of first appearance, each with its lines in their order.
  std::unordered_map<std::int64_t, std::uint32_t> numbers;
  std::vector<std::vector<std::uint32_t>> of_booking;
  for (std::uint32_t i = 0; i < lines.size(); ++i) {
    const auto [it, fresh] = numbers.try_emplace(lines[i].transaction_id, static_cast<std::uint32_t>(of_booking.size()));
    if (fresh) of_booking.emplace_back();
    of_booking[it->second].push_back(i);
  }
  AnomalyTally tally;
  std::vector<AnomalyLine> booking;
  for (const auto& indices : of_booking) {
    booking.clear();
    for (const auto i : indices) booking.push_back(lines[i]);
    tally.add_booking(booking, candidates.contains(booking.front().transaction_id));
  }
  return tally.finish();
}

}  // namespace morvinta::books
