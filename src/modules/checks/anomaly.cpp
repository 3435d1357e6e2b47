#include "modules/checks/anomaly.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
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

constexpr std::size_t kMinOutlierSample = 12;
constexpr std::uint32_t kMinComboHistory = 8;
constexpr std::int64_t kMaxDuplicateDays = 10;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Median of a sorted, non-empty sample.
Decimal median(const std::vector<Decimal>& sorted) {
  const std::size_t n = sorted.size();
  if (n % 2 == 1) return sorted[n / 2];
  return (sorted[n / 2 - 1] + sorted[n / 2]) / Decimal(2);
}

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
    if (mad.is_zero()) return std::nullopt;
    const Decimal margin = mad * Decimal::from_scaled(14826, 4) * Decimal(4);
    return Bounds{mid - margin, mid + margin};
  } catch (const core::DecimalError&) {
    return std::nullopt;
  }
}

// Distinct texts numbered in their sorted order, so that comparing numbers
// compares texts. The views point into the lines.
struct Dictionary {
  std::vector<std::string_view> texts;
  std::vector<std::uint32_t> of_line;  // kNone where the line has no text
};

template <class TextOf>
Dictionary number_texts(const std::vector<AnomalyLine>& lines, TextOf text_of) {
  Dictionary d;
  d.of_line.assign(lines.size(), kNone);
  std::unordered_map<std::string_view, std::uint32_t> seen;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string* text = text_of(lines[i]);
    if (!text) continue;
    const auto [it, fresh] = seen.try_emplace(*text, static_cast<std::uint32_t>(d.texts.size()));
    if (fresh) d.texts.push_back(*text);
    d.of_line[i] = it->second;
  }
  std::vector<std::uint32_t> order(d.texts.size());
  for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return d.texts[a] < d.texts[b]; });
  std::vector<std::uint32_t> rank(order.size());
  std::vector<std::string_view> sorted(order.size());
  for (std::uint32_t k = 0; k < order.size(); ++k) {
    rank[order[k]] = k;
    sorted[k] = d.texts[order[k]];
  }
  d.texts = std::move(sorted);
  for (auto& id : d.of_line) {
    if (id != kNone) id = rank[id];
  }
  return d;
}

// What every check needs of the lines, worked out once: bookings numbered in
// order of first appearance with their lines grouped (input order kept),
// accounts and relations numbered, candidacy per booking.
struct Prepared {
  const std::unordered_set<std::int64_t>* candidate_ids = nullptr;
  std::vector<std::int64_t> booking_ids;
  std::vector<char> candidate;            // per booking
  std::vector<std::uint32_t> booking_of;  // per line
  std::vector<std::uint32_t> first_line;  // per booking, into line_order; one extra at the end
  std::vector<std::uint32_t> line_order;  // line indices grouped by booking
  Dictionary accounts;
  Dictionary relations;
};

Prepared prepare(const std::vector<AnomalyLine>& lines, const std::unordered_set<std::int64_t>& candidates) {
  Prepared p;
  p.candidate_ids = &candidates;
  p.booking_of.resize(lines.size());
  std::unordered_map<std::int64_t, std::uint32_t> numbers;
  std::vector<std::uint32_t> counts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::int64_t id = lines[i].transaction_id;
    // Lines of one booking mostly come together: the previous answer holds.
    if (i > 0 && lines[i - 1].transaction_id == id) {
      p.booking_of[i] = p.booking_of[i - 1];
    } else {
      const auto [it, fresh] = numbers.try_emplace(id, static_cast<std::uint32_t>(p.booking_ids.size()));
      if (fresh) {
        p.booking_ids.push_back(id);
        p.candidate.push_back(candidates.contains(id) ? 1 : 0);
        counts.push_back(0);
      }
      p.booking_of[i] = it->second;
    }
    ++counts[p.booking_of[i]];
  }
  p.first_line.resize(counts.size() + 1);
  for (std::size_t b = 0; b < counts.size(); ++b) p.first_line[b + 1] = p.first_line[b] + counts[b];
  p.line_order.resize(lines.size());
  std::vector<std::uint32_t> next(p.first_line.begin(), p.first_line.end() - 1);
  for (std::uint32_t i = 0; i < lines.size(); ++i) p.line_order[next[p.booking_of[i]]++] = i;
  p.accounts = number_texts(lines, [](const AnomalyLine& l) { return &l.account_id; });
  p.relations = number_texts(lines, [](const AnomalyLine& l) { return l.relation_id ? &*l.relation_id : nullptr; });
  return p;
}

bool is_candidate_line(const Prepared& p, std::size_t line) { return p.candidate[p.booking_of[line]] != 0; }

void detect_outliers(const std::vector<AnomalyLine>& lines, const Prepared& p, std::vector<Anomaly>& out) {
  std::vector<std::vector<Decimal>> history(p.accounts.texts.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == AnomalyLineKind::ProfitLossAccount && !is_candidate_line(p, i)) {
      history[p.accounts.of_line[i]].push_back(lines[i].amount);
    }
  }
  std::vector<std::optional<Bounds>> bounds(history.size());
  for (std::size_t a = 0; a < history.size(); ++a) bounds[a] = typical_bounds(std::move(history[a]));

  std::set<std::pair<std::uint32_t, std::uint32_t>> reported;  // booking, account
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    if (l.kind != AnomalyLineKind::ProfitLossAccount || !is_candidate_line(p, i)) continue;
    const auto& b = bounds[p.accounts.of_line[i]];
    if (!b) continue;
    if (l.amount >= b->low && l.amount <= b->high) continue;
    if (!reported.emplace(p.booking_of[i], p.accounts.of_line[i]).second) continue;
    out.push_back(AmountOutlier{l.transaction_id, l.account_id, l.amount, b->low, b->high});
  }
}

// A VAT account combination as account numbers, sorted and without repeats;
// numbers follow the texts' order, so these compare as the texts would.
using Combo = std::vector<std::uint32_t>;

struct ComboHash {
  std::size_t operator()(const Combo& c) const noexcept {
    std::size_t h = c.size();
    for (const auto x : c) h = h * 1000003U ^ x;
    return h;
  }
};

std::vector<std::string> combo_texts(const Dictionary& accounts, const Combo& combo) {
  std::vector<std::string> out;
  out.reserve(combo.size());
  for (const auto a : combo) out.emplace_back(accounts.texts[a]);
  return out;
}

void detect_vat_combos(const std::vector<AnomalyLine>& lines, const Prepared& p, std::vector<Anomaly>& out) {
  const std::size_t bookings = p.booking_ids.size();
  // Per booking: its profit-and-loss accounts in order of first appearance
  // (flat, from pl_first) and the number of its VAT combination.
  std::vector<std::uint32_t> pl_first(bookings + 1, 0);
  std::vector<std::uint32_t> pl_accounts;
  std::vector<std::uint32_t> combo_of(bookings);
  std::vector<Combo> combos;
  std::unordered_map<Combo, std::uint32_t, ComboHash> combo_numbers;
  Combo vat;
  for (std::size_t b = 0; b < bookings; ++b) {
    vat.clear();
    const std::size_t own = pl_accounts.size();
    for (std::uint32_t k = p.first_line[b]; k < p.first_line[b + 1]; ++k) {
      const std::uint32_t i = p.line_order[k];
      const std::uint32_t account = p.accounts.of_line[i];
      if (lines[i].kind == AnomalyLineKind::ProfitLossAccount) {
        if (std::find(pl_accounts.begin() + static_cast<std::ptrdiff_t>(own), pl_accounts.end(), account) ==
            pl_accounts.end()) {
          pl_accounts.push_back(account);
        }
      } else if (lines[i].kind == AnomalyLineKind::VatAccount) {
        vat.push_back(account);
      }
    }
    pl_first[b + 1] = static_cast<std::uint32_t>(pl_accounts.size());
    std::sort(vat.begin(), vat.end());
    vat.erase(std::unique(vat.begin(), vat.end()), vat.end());
    const auto [it, fresh] = combo_numbers.try_emplace(vat, static_cast<std::uint32_t>(combos.size()));
    if (fresh) combos.push_back(vat);
    combo_of[b] = it->second;
  }

  const auto key = [](std::uint32_t account, std::uint32_t combo) {
    return (static_cast<std::uint64_t>(account) << 32) | combo;
  };
  std::vector<std::uint32_t> uses(p.accounts.texts.size(), 0);
  std::unordered_map<std::uint64_t, std::uint32_t> seen;  // account and combination: bookings
  for (std::size_t b = 0; b < bookings; ++b) {
    if (p.candidate[b]) continue;
    for (std::uint32_t k = pl_first[b]; k < pl_first[b + 1]; ++k) {
      ++uses[pl_accounts[k]];
      ++seen[key(pl_accounts[k], combo_of[b])];
    }
  }
  // The most frequent combination per account; on a tie the first in sorted order.
  std::vector<std::uint32_t> usual(uses.size(), kNone);
  std::vector<std::uint32_t> usual_count(uses.size(), 0);
  for (const auto& [k, count] : seen) {
    const auto account = static_cast<std::uint32_t>(k >> 32);
    const auto combo = static_cast<std::uint32_t>(k & 0xFFFFFFFFU);
    if (count > usual_count[account] ||
        (count == usual_count[account] && usual[account] != kNone && combos[combo] < combos[usual[account]])) {
      usual_count[account] = count;
      usual[account] = combo;
    }
  }

  for (std::size_t b = 0; b < bookings; ++b) {
    if (!p.candidate[b]) continue;
    for (std::uint32_t k = pl_first[b]; k < pl_first[b + 1]; ++k) {
      const std::uint32_t account = pl_accounts[k];
      if (uses[account] < kMinComboHistory) continue;
      if (seen.contains(key(account, combo_of[b]))) continue;
      out.push_back(AccountVatCombo{p.booking_ids[b], std::string(p.accounts.texts[account]),
                                    combo_texts(p.accounts, combos[combo_of[b]]),
                                    combo_texts(p.accounts, combos[usual[account]])});
    }
  }
}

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
std::optional<std::string_view> reference_view(const std::optional<std::string>& invoice_ref,
                                               std::deque<std::string>& made) {
  if (!invoice_ref) return std::nullopt;
  if (is_own_key(*invoice_ref)) return std::string_view(*invoice_ref);
  auto key = reference_key(invoice_ref);
  if (!key) return std::nullopt;
  return std::string_view(made.emplace_back(std::move(*key)));
}

// One line's invoice reference as a key, with a hash of relation and text
// that puts equal keys side by side when sorted.
struct ReferenceEntry {
  std::uint64_t hash = 0;
  std::int64_t transaction_id = 0;
  std::uint32_t relation = 0;
  std::string_view reference;
};

// `has_reference` receives, per line, whether it carries a usable invoice reference.
std::unordered_set<std::int64_t> detect_duplicate_invoices(const std::vector<AnomalyLine>& lines, const Prepared& p,
                                                           std::vector<char>& has_reference,
                                                           std::vector<Anomaly>& out) {
  has_reference.assign(lines.size(), 0);
  std::deque<std::string> made;
  std::vector<ReferenceEntry> entries;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    if (!l.relation_id) continue;
    const auto key = reference_view(l.invoice_ref, made);
    if (!key) continue;
    has_reference[i] = 1;
    const std::uint32_t relation = p.relations.of_line[i];
    const std::uint64_t hash = std::hash<std::string_view>{}(*key) * 0x9E3779B97F4A7C15ULL ^ relation;
    entries.push_back({hash, l.transaction_id, relation, *key});
  }
  // Sorted on the hash (cheap), then within a run of one hash on the key
  // itself, so that keys that merely share a hash stay apart.
  std::sort(entries.begin(), entries.end(), [](const ReferenceEntry& a, const ReferenceEntry& b) {
    return std::tie(a.hash, a.transaction_id) < std::tie(b.hash, b.transaction_id);
  });
  const auto same_key = [](const ReferenceEntry& a, const ReferenceEntry& b) {
    return a.relation == b.relation && a.reference == b.reference;
  };
  // Keys on two bookings or more, each with its ids ascending and without repeats.
  std::vector<std::pair<const ReferenceEntry*, std::vector<std::int64_t>>> shared;
  for (std::size_t run = 0; run < entries.size();) {
    std::size_t end = run + 1;
    while (end < entries.size() && entries[end].hash == entries[run].hash) ++end;
    if (entries[run].transaction_id != entries[end - 1].transaction_id) {
      std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(run),
                       entries.begin() + static_cast<std::ptrdiff_t>(end),
                       [](const ReferenceEntry& a, const ReferenceEntry& b) {
                         return std::tie(a.relation, a.reference) < std::tie(b.relation, b.reference);
                       });
      for (std::size_t k = run; k < end;) {
        std::size_t key_end = k + 1;
        while (key_end < end && same_key(entries[key_end], entries[k])) ++key_end;
        std::vector<std::int64_t> ids;
        for (std::size_t m = k; m < key_end; ++m) {
          if (ids.empty() || ids.back() != entries[m].transaction_id) ids.push_back(entries[m].transaction_id);
        }
        if (ids.size() >= 2) shared.emplace_back(&entries[k], std::move(ids));
        k = key_end;
      }
    }
    run = end;
  }
  // Taken in the order of relation and reference text.
  std::sort(shared.begin(), shared.end(), [&](const auto& a, const auto& b) {
    return std::pair(p.relations.texts[a.first->relation], a.first->reference) <
           std::pair(p.relations.texts[b.first->relation], b.first->reference);
  });
  std::unordered_set<std::int64_t> reported;
  for (const auto& [key, ids] : shared) {
    for (const auto id : ids) {
      if (!p.candidate_ids->contains(id) || reported.contains(id)) continue;
      const std::int64_t other = ids[0] != id ? ids[0] : ids[1];
      reported.insert(id);
      out.emplace_back(std::in_place_type<DuplicateInvoice>, id, other, std::string(p.relations.texts[key->relation]),
                       std::string(key->reference));
    }
  }
  return reported;
}

struct RelationTotal {
  std::int64_t transaction_id = 0;
  std::uint32_t booking = 0;
  std::uint32_t relation = 0;
  Decimal total;
  core::Date date;
  bool has_reference = false;
  bool overflowed = false;
};

struct TotalKey {
  std::uint32_t relation = 0;
  Decimal total;  // equal values match whatever their scale
  bool operator==(const TotalKey& o) const { return relation == o.relation && total == o.total; }
};

struct TotalKeyHash {
  std::size_t operator()(const TotalKey& k) const noexcept { return k.total.hash() * 31U ^ k.relation; }
};

void detect_possible_duplicates(const std::vector<AnomalyLine>& lines, const Prepared& p,
                                const std::vector<char>& has_reference,
                                const std::unordered_set<std::int64_t>& duplicate_invoices,
                                std::vector<Anomaly>& out) {
  // Per booking and relation: the total of its profit-and-loss lines, taken
  // booking by booking (its lines in their order), so that a booking's few
  // relations are found by a look along its own groups.
  std::vector<RelationTotal> groups;
  for (std::uint32_t b = 0; b < p.booking_ids.size(); ++b) {
    const std::size_t own = groups.size();
    for (std::uint32_t k = p.first_line[b]; k < p.first_line[b + 1]; ++k) {
      const std::uint32_t i = p.line_order[k];
      const auto& l = lines[i];
      if (l.kind != AnomalyLineKind::ProfitLossAccount || !l.relation_id) continue;
      const std::uint32_t relation = p.relations.of_line[i];
      auto group = std::find_if(groups.begin() + static_cast<std::ptrdiff_t>(own), groups.end(),
                                [&](const RelationTotal& g) { return g.relation == relation; });
      if (group == groups.end()) {
        groups.push_back(RelationTotal{l.transaction_id, b, relation, l.amount, l.date, false, false});
        group = groups.end() - 1;
      } else {
        const auto sum = group->total.checked_add(l.amount);
        if (!sum) group->overflowed = true;
        else group->total = *sum;
      }
      if (has_reference[i]) group->has_reference = true;
    }
  }

  // Regrouped by relation and total.
  std::unordered_map<TotalKey, std::vector<const RelationTotal*>, TotalKeyHash> same_total;
  for (const auto& group : groups) {
    if (group.total.is_zero() || group.overflowed) continue;
    same_total[TotalKey{group.relation, group.total}].push_back(&group);
  }
  // Groups of two or more, in the order of relation and total as text.
  struct Shared {
    std::string_view relation;
    std::string total;
    std::vector<const RelationTotal*>* groups;
  };
  std::vector<Shared> shared;
  for (auto& [key, members] : same_total) {
    if (members.size() < 2) continue;
    shared.push_back({p.relations.texts[key.relation], key.total.normalized().to_string(), &members});
  }
  std::sort(shared.begin(), shared.end(), [](const Shared& a, const Shared& b) {
    return std::tie(a.relation, a.total) < std::tie(b.relation, b.total);
  });

  std::unordered_set<std::int64_t> reported;
  for (auto& [relation, total_text, members] : shared) {
    auto& list = *members;
    std::sort(list.begin(), list.end(), [](const RelationTotal* a, const RelationTotal* b) {
      return std::tie(a->date, a->transaction_id) < std::tie(b->date, b->transaction_id);
    });
    for (std::size_t i = 0; i < list.size(); ++i) {
      for (std::size_t j = i + 1; j < list.size(); ++j) {
        const auto& first = *list[i];
        const auto& second = *list[j];
        const std::int64_t days = core::days_between(first.date, second.date);
        // Sorted by date: every later one lies further away still.
        if (days > kMaxDuplicateDays) break;
        if (first.has_reference && second.has_reference) continue;
        for (const auto& [self, other] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
          const auto id = self->transaction_id;
          if (!p.candidate[self->booking] || duplicate_invoices.contains(id) || reported.contains(id)) continue;
          reported.insert(id);
          out.emplace_back(std::in_place_type<PossibleDuplicate>, id, other->transaction_id, std::string(relation),
                           self->total, days);
        }
      }
    }
  }
}

}  // namespace

std::string_view anomaly_type_name(const Anomaly& anomaly) noexcept {
  static constexpr std::string_view kNames[] = {"amount_outlier", "account_vat_combo", "duplicate_invoice",
                                                "possible_duplicate"};
  return kNames[anomaly.index()];
}

std::int64_t anomaly_transaction_id(const Anomaly& anomaly) noexcept {
  return std::visit([](const auto& a) { return a.transaction_id; }, anomaly);
}

std::vector<Anomaly> detect_anomalies(const std::vector<AnomalyLine>& lines,
                                      const std::unordered_set<std::int64_t>& candidates) {
  std::vector<Anomaly> out;
  if (candidates.empty()) return out;
  const auto prepared = prepare(lines, candidates);
  detect_outliers(lines, prepared, out);
  detect_vat_combos(lines, prepared, out);
  std::vector<char> has_reference;
  const auto duplicate_invoices = detect_duplicate_invoices(lines, prepared, has_reference, out);
  detect_possible_duplicates(lines, prepared, has_reference, duplicate_invoices, out);
  return out;
}

}  // namespace morvinta::books
