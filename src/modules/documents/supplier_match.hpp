#pragma once
// Relation proposals for a receipt: Jaro-Winkler similarity of the receipt's
// texts with the company's relation names. Pure functions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bookkeeping.hpp"

namespace morvinta::documents {

struct SupplierMatch {
  std::string relation_id;
  std::string relation_name;
  double score = 0;
};

inline constexpr double kSupplierMatchThreshold = 0.75;

// Full Unicode lower case, then only alphabetic and numeric characters.
std::string compact_match_text(std::string_view text);
double jaro_winkler(std::string_view a, std::string_view b);
double relation_name_similarity(std::string_view compacted, std::string_view name);

std::optional<SupplierMatch> match_ocr_supplier(std::string_view supplier, const std::vector<core::Relation>& relations);
std::optional<SupplierMatch> score_ocr_supplier_candidates(std::string_view text,
                                                           const std::vector<core::Relation>& relations);
nlohmann::ordered_json serialize_supplier_match(const SupplierMatch& match);

// The normalised form under which OCR supplier rules are kept: ASCII capitals
// lowered, every character that is not a letter or digit a blank, words
// joined by one blank.
std::string normalize_supplier_text(std::string_view text);
// Yes for an absent or empty filter, else when either text contains the other.
bool supplier_pattern_overlaps(const std::optional<std::string>& filter, std::string_view pattern);

}  // namespace morvinta::documents
