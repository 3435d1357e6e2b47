/*
 * Proposes the relation whose name best resembles the text of a receipt. Receipt text and relation
 * names are both reduced to lower-case letters and digits by compact_match_text, scored against
 * each other by jaro_winkler, and the best score is kept in a Best, which drops it when it is
 * below the threshold. One entry point takes a supplier name already picked out, the other tries
 * the words in the first lines of the raw text. The two helpers for supplier rules at the end use
 * plain text comparison and no score.
 */
#include "modules/documents/supplier_match.hpp"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/encoding.hpp"
#include "core/unicode_case.hpp"

namespace morvinta::documents {

namespace {

bool is_alphanumeric(UChar32 c) {
  const auto type = u_charType(c);
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
         type == U_OTHER_NUMBER;
}

// Malformed UTF-8 becomes U+FFFD, which is neither alphanumeric nor white space:
// compact_match_text drops it and normalize_supplier_text makes it a blank.
std::u32string code_points(std::string_view s) {
  std::u32string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

// The words of a text: runs of characters without the White_Space property.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::string word;
  for (char32_t c : code_points(s)) {
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it must be cleared before the next word
      // is built.
      word.clear();
    } else {
      core::append_utf8(word, c);
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

bool has_alphabetic(std::string_view s) {
  for (char32_t c : code_points(s)) {
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  }
  return false;
}

std::vector<std::string_view> first_lines(std::string_view text, std::size_t max) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size() && out.size() < max) {
    auto end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only a carriage return that stood before a newline is cut; a final line without a newline
    // keeps its own.
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

// The first candidate wins ties; later ones only with a strictly higher score.
struct Best {
  // Points into the caller's vector, which must outlive this object; result() copies the id and
  // name out.
  const core::Relation* relation = nullptr;
  double score = 0;
  void offer(const core::Relation& r, double s) {
    if (relation == nullptr || s > score) {
      relation = &r;
      score = s;
    }
  }
  std::optional<SupplierMatch> result() const {
    // A score of exactly the threshold still counts as a match.
    if (relation == nullptr || score < kSupplierMatchThreshold) return std::nullopt;
    return SupplierMatch{relation->id, relation->name, score};
  }
};

}  // namespace

std::string compact_match_text(std::string_view text) {
  std::string out;
  for (char32_t c : code_points(core::unicode_lower(text))) {
    if (is_alphanumeric(static_cast<UChar32>(c))) core::append_utf8(out, c);
  }
  return out;
}

double jaro_winkler(std::string_view a_text, std::string_view b_text) {
  const std::u32string a = code_points(a_text);
  const std::u32string b = code_points(b_text);
  double jaro;
  if (a.empty() && b.empty()) {
    jaro = 1;
  } else if (a.empty() || b.empty()) {
    jaro = 0;
  } else {
    // Equal characters pair up only within this distance: two texts of 6 characters give 6 / 2 - 1
    // = 2. Very short texts would go negative, hence the floor of 0.
    const std::ptrdiff_t window =
        std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::max(a.size(), b.size()) / 2) - 1, 0);
    std::vector<bool> a_matched(a.size()), b_matched(b.size());
    std::size_t m = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto lo = std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(i) - window);
      const auto hi = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(b.size()), static_cast<std::ptrdiff_t>(i) + window + 1);
      for (auto j = lo; j < hi; ++j) {
        if (!b_matched[j] && b[j] == a[i]) {
          a_matched[i] = b_matched[j] = true;
          ++m;
          break;
        }
      }
    }
    if (m == 0) {
      jaro = 0;
    } else {
      std::size_t t = 0;
      std::size_t j = 0;
      for (std::size_t i = 0; i < a.size(); ++i) {
        // Both sides hold exactly m matched characters, so the walk through b finds a partner for
        // each one and stays in range.
        if (!a_matched[i]) continue;
        while (!b_matched[j]) ++j;
        if (a[i] != b[j]) ++t;
        ++j;
      }
      // Two characters out of order make one transposition. "martha" and "marhta" match on 6 with
      // 2 out of place, so t = 1 and jaro = (1 + 1 + 5/6) / 3 = 0.944; the common prefix of 3 then
      // lifts it to 0.961.
      t /= 2;
      const double md = static_cast<double>(m);
      jaro = (md / a.size() + md / b.size() + (md - t) / md) / 3.0;
    }
  }
  // Without the prefix bonus such a score stays below kSupplierMatchThreshold, so a shared
  // beginning alone cannot make a match.
  if (jaro <= 0.7) return jaro;
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  return jaro + 0.1 * static_cast<double>(prefix) * (1.0 - jaro);
}

// Expects `compacted` to have been through compact_match_text already. Scoring single words too
// lets "jansen" reach 1 against "Bakkerij Jansen BV".
double relation_name_similarity(std::string_view compacted, std::string_view name) {
  const std::string whole = compact_match_text(name);
  if (whole.empty()) return 0;
  double best = jaro_winkler(compacted, whole);
  for (const auto& w : words(name)) {
    const std::string v = compact_match_text(w);
    // The length is in bytes, not characters: "bv" is skipped, while two accented letters of two
    // bytes each pass.
    if (v.size() >= 3) best = std::max(best, jaro_winkler(compacted, v));
  }
  return best;
}

std::optional<SupplierMatch> match_ocr_supplier(std::string_view supplier, const std::vector<core::Relation>& relations) {
  const std::string c = compact_match_text(supplier);
  if (c.empty()) return std::nullopt;
  Best best;
  for (const auto& r : relations) best.offer(r, relation_name_similarity(c, r.name));
  return best.result();
}

std::optional<SupplierMatch> score_ocr_supplier_candidates(std::string_view text,
                                                           const std::vector<core::Relation>& relations) {
  std::vector<std::string> tokens;
  for (auto line : first_lines(text, 20)) {
    for (const auto& w : words(line)) {
      std::string t = compact_match_text(w);
      // Words of digits alone are dropped, so an amount such as "12,50", compacted to "1250", is
      // not compared with names.
      if (t.size() >= 3 && has_alphabetic(t)) tokens.push_back(std::move(t));
    }
  }
  if (tokens.empty()) return std::nullopt;
  Best best;
  for (const auto& r : relations) {
    std::vector<std::string> names;
    if (auto whole = compact_match_text(r.name); whole.size() >= 3) names.push_back(std::move(whole));
    for (const auto& w : words(r.name)) {
      if (auto v = compact_match_text(w); v.size() >= 3) names.push_back(std::move(v));
    }
    // Nothing usable in the name means the relation is not offered at all.
    if (names.empty()) continue;
    double score = 0;
    for (const auto& t : tokens) {
      for (const auto& n : names) score = std::max(score, jaro_winkler(t, n));
    }
    best.offer(r, score);
  }
  return best.result();
}

nlohmann::ordered_json serialize_supplier_match(const SupplierMatch& match) {
  nlohmann::ordered_json j;
  j["relation_id"] = match.relation_id;
  j["relation_name"] = match.relation_name;
  j["score"] = match.score;
  return j;
}

std::string normalize_supplier_text(std::string_view text) {
  std::string mapped;
  for (char32_t c : code_points(text)) {
    // Only ASCII capitals are lowered here, unlike in compact_match_text: "CAFÉ De-Hoek" becomes
    // "cafÉ de hoek".
    if (c >= 'A' && c <= 'Z') {
      mapped += static_cast<char>(c - 'A' + 'a');
    } else if (c < 0x80 ? ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) : is_alphanumeric(static_cast<UChar32>(c))) {
      core::append_utf8(mapped, c);
    } else {
      mapped += ' ';
    }
  }
  std::string out;
  for (const auto& w : words(mapped)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

bool supplier_pattern_overlaps(const std::optional<std::string>& filter, std::string_view pattern) {
  if (!filter || filter->empty()) return true;
  // The comparison is byte for byte, so case and spacing count; an empty pattern overlaps every
  // filter.
  return pattern.find(*filter) != std::string_view::npos || filter->find(pattern) != std::string::npos;
}

}  // namespace morvinta::documents
