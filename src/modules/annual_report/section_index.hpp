#pragma once
// A company's report sections by lower-cased label (full Unicode
// lower-casing, nothing trimmed), for the proposals that name a section by
// its label.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "storage-sqlite/pool.hpp"

namespace morvinta::annual_report {

struct IndexedSection {
  std::int64_t id = 0;
  std::string label;   // as stored
  std::string parent;
};

using SectionIndex = std::unordered_map<std::string, IndexedSection>;

enum class LabelClash { FirstWins, LastWins };

// The sections in id order; of two labels equal after lower-casing the
// first or the last keeps the entry. Throws SQLite::Exception.
SectionIndex load_section_index(storage::Lease& conn, const std::string& company, LabelClash clash);

// The entry of the label, lower-cased; nullptr when none.
const IndexedSection* find_section(const SectionIndex& index, std::string_view label);

}  // namespace morvinta::annual_report
