#include "modules/checks/anomaly.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/text.hpp"
#include "core/unicode_case.hpp"

namespace morvinta::books {

namespace {

using core::Decimal;
using Combo = std::vector<std::string>;

constexpr std::size_t kMinOutlierSample = 12;
constexpr std::uint32_t kMinComboHistory = 8;
constexpr std::int64_t kMaxDuplicateDays = 10;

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

void detect_outliers(const std::vector<AnomalyLine>& lines, const std::unordered_set<std::int64_t>& candidates,
                     std::vector<Anomaly>& out) {
  std::unordered_map<std::string, std::vector<Decimal>> history;
  for (const auto& l : lines) {
    if (l.kind == AnomalyLineKind::ProfitLossAccount && !candidates.contains(l.transaction_id)) {
      history[l.account_id].push_back(l.amount);
    }
  }
  std::unordered_map<std::string, std::optional<Bounds>> bounds;
  for (auto& [account, sample] : history) bounds.emplace(account, typical_bounds(std::move(sample)));

  std::set<std::pair<std::int64_t, std::string>> reported;
  for (const auto& l : lines) {
    if (l.kind != AnomalyLineKind::ProfitLossAccount || !candidates.contains(l.transaction_id)) continue;
    const auto it = bounds.find(l.account_id);
    if (it == bounds.end() || !it->second) continue;
    const auto& b = *it->second;
    if (l.amount >= b.low && l.amount <= b.high) continue;
    if (!reported.emplace(l.transaction_id, l.account_id).second) continue;
    out.push_back(AmountOutlier{l.transaction_id, l.account_id, l.amount, b.low, b.high});
  }
}

// The accounts of one booking, as the combination check sees them.
struct BookingAccounts {
  std::vector<std::string> profit_loss;  // in order of first appearance
  Combo vat;                             // sorted, without repeats
};

void detect_vat_combos(const std::vector<AnomalyLine>& lines, const std::unordered_set<std::int64_t>& candidates,
                       std::vector<Anomaly>& out) {
  std::vector<std::int64_t> order;
  std::unordered_map<std::int64_t, BookingAccounts> bookings;
  for (const auto& l : lines) {
    auto [it, fresh] = bookings.try_emplace(l.transaction_id);
    if (fresh) order.push_back(l.transaction_id);
    auto& b = it->second;
    if (l.kind == AnomalyLineKind::ProfitLossAccount) {
      if (std::find(b.profit_loss.begin(), b.profit_loss.end(), l.account_id) == b.profit_loss.end()) {
        b.profit_loss.push_back(l.account_id);
      }
    } else if (l.kind == AnomalyLineKind::VatAccount) {
      b.vat.push_back(l.account_id);
    }
  }
  for (auto& [id, b] : bookings) {
    std::sort(b.vat.begin(), b.vat.end());
    b.vat.erase(std::unique(b.vat.begin(), b.vat.end()), b.vat.end());
  }

  std::unordered_map<std::string, std::uint32_t> uses;
  std::map<std::pair<std::string, Combo>, std::uint32_t> combos;
  for (const auto id : order) {
    if (candidates.contains(id)) continue;
    const auto& b = bookings.at(id);
    for (const auto& account : b.profit_loss) {
      ++uses[account];
      ++combos[{account, b.vat}];
    }
  }

  for (const auto id : order) {
    if (!candidates.contains(id)) continue;
    const auto& b = bookings.at(id);
    for (const auto& account : b.profit_loss) {
      const auto used = uses.find(account);
      if (used == uses.end() || used->second < kMinComboHistory) continue;
      if (combos.contains({account, b.vat})) continue;
      // The most frequent combination; on a tie the first in sorted order.
      Combo usual;
      std::uint32_t best = 0;
      for (auto it = combos.lower_bound({account, Combo{}}); it != combos.end() && it->first.first == account; ++it) {
        if (it->second > best) {
          best = it->second;
          usual = it->first.second;
        }
      }
      out.push_back(AccountVatCombo{id, account, b.vat, std::move(usual)});
    }
  }
}

std::optional<std::string> reference_key(const std::optional<std::string>& invoice_ref) {
  if (!invoice_ref) return std::nullopt;
  std::string trimmed = core::trim_unicode(*invoice_ref);
  if (trimmed.empty()) return std::nullopt;
  return core::unicode_lower(trimmed);
}

std::unordered_set<std::int64_t> detect_duplicate_invoices(const std::vector<AnomalyLine>& lines,
                                                           const std::unordered_set<std::int64_t>& candidates,
                                                           std::vector<Anomaly>& out) {
  std::map<std::pair<std::string, std::string>, std::set<std::int64_t>> by_reference;
  for (const auto& l : lines) {
    if (!l.relation_id) continue;
    if (auto key = reference_key(l.invoice_ref)) by_reference[{*l.relation_id, std::move(*key)}].insert(l.transaction_id);
  }
  std::unordered_set<std::int64_t> reported;
  for (const auto& [key, ids] : by_reference) {
    if (ids.size() < 2) continue;
    for (const auto id : ids) {
      if (!candidates.contains(id) || reported.contains(id)) continue;
      const std::int64_t other = *ids.begin() != id ? *ids.begin() : *std::next(ids.begin());
      reported.insert(id);
      out.push_back(DuplicateInvoice{id, other, key.first, key.second});
    }
  }
  return reported;
}

struct RelationTotal {
  std::int64_t transaction_id = 0;
  Decimal total;
  core::Date date;
  std::optional<std::string> invoice_ref;
};

void detect_possible_duplicates(const std::vector<AnomalyLine>& lines,
                                const std::unordered_set<std::int64_t>& candidates,
                                const std::unordered_set<std::int64_t>& duplicate_invoices,
                                std::vector<Anomaly>& out) {
  // Per booking and relation: the total of its profit-and-loss lines.
  std::map<std::pair<std::int64_t, std::string>, RelationTotal> per_booking;
  std::set<std::pair<std::int64_t, std::string>> overflowed;
  for (const auto& l : lines) {
    if (l.kind != AnomalyLineKind::ProfitLossAccount || !l.relation_id) continue;
    const std::pair key{l.transaction_id, *l.relation_id};
    auto [it, fresh] = per_booking.try_emplace(key, RelationTotal{l.transaction_id, l.amount, l.date, std::nullopt});
    auto& group = it->second;
    if (!fresh) {
      const auto sum = group.total.checked_add(l.amount);
      if (!sum) overflowed.insert(key);
      else group.total = *sum;
    }
    if (!group.invoice_ref) group.invoice_ref = reference_key(l.invoice_ref);
  }

  // Regrouped by relation and total; equal values share a key whatever their scale.
  std::map<std::pair<std::string, std::string>, std::vector<const RelationTotal*>> same_total;
  for (const auto& [key, group] : per_booking) {
    if (group.total.is_zero() || overflowed.contains(key)) continue;
    same_total[{key.second, group.total.normalized().to_string()}].push_back(&group);
  }

  std::unordered_set<std::int64_t> reported;
  for (auto& [key, groups] : same_total) {
    if (groups.size() < 2) continue;
    std::sort(groups.begin(), groups.end(), [](const RelationTotal* a, const RelationTotal* b) {
      return std::tie(a->date, a->transaction_id) < std::tie(b->date, b->transaction_id);
    });
    for (std::size_t i = 0; i < groups.size(); ++i) {
      for (std::size_t j = i + 1; j < groups.size(); ++j) {
        const auto& first = *groups[i];
        const auto& second = *groups[j];
        const std::int64_t days = core::days_between(first.date, second.date);
        // Sorted by date: every later one lies further away still.
        if (days > kMaxDuplicateDays) break;
        if (first.invoice_ref && second.invoice_ref) continue;
        for (const auto& [self, other] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
          const auto id = self->transaction_id;
          if (!candidates.contains(id) || duplicate_invoices.contains(id) || reported.contains(id)) continue;
          reported.insert(id);
          out.push_back(PossibleDuplicate{id, other->transaction_id, key.first, self->total, days});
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
  detect_outliers(lines, candidates, out);
  detect_vat_combos(lines, candidates, out);
  const auto duplicate_invoices = detect_duplicate_invoices(lines, candidates, out);
  detect_possible_duplicates(lines, candidates, duplicate_invoices, out);
  return out;
}

}  // namespace morvinta::books
