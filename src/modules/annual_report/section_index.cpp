/*
 * Reads a company's report sections into a hash map keyed by lower-cased label and answers lookups
 * from it. Load and lookup use the same lower-casing, so both sides must change together or labels
 * stop matching.
 */
#include "modules/annual_report/section_index.hpp"

#include "core/unicode_case.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::annual_report {

SectionIndex load_section_index(storage::Lease& conn, const std::string& company, LabelClash clash) {
  storage::CachedQuery q(conn, "SELECT id, label, parent FROM annual_report_sections WHERE company_id = ?1 ORDER BY id");
  q->bind(1, company);
  SectionIndex index;
  while (q->executeStep()) {
    IndexedSection s{q->getColumn(0).getInt64(), q->getColumn(1).getString(), q->getColumn(2).getString()};
    std::string key = core::unicode_lower(s.label);
    // Rows arrive in id order: with "Omzet" on id 3 and "OMZET" on id 8, LastWins ends with 8.
    if (clash == LabelClash::LastWins) {
      index.insert_or_assign(std::move(key), std::move(s));
    } else {
      index.try_emplace(std::move(key), std::move(s));
    }
  }
  return index;
}

const IndexedSection* find_section(const SectionIndex& index, std::string_view label) {
  const auto it = index.find(core::unicode_lower(label));
  // Points into the index, so it is valid only while the index lives.
  return it == index.end() ? nullptr : &it->second;
}

}  // namespace morvinta::annual_report
