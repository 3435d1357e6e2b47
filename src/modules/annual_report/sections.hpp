#pragma once
// The report sections of a company: the seven section kinds and the insert
// that the section routes, the template and the configuration import share.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage-sqlite/pool.hpp"

namespace morvinta::annual_report {

// Validation "Invalid parent '{text}' (must be one of: balance_assets, ...)"
// unless the text is exactly one of the seven section kinds.
void parse_section_kind(std::string_view text);

struct NewSection {
  std::string parent;
  std::int64_t sort_order = 0;
  std::string label;
  bool show_detail = true;
  bool calculated = false;
  std::optional<std::string> calculated_formula;
};

// Inserts the section and returns its id. Throws SQLite::Exception.
std::int64_t insert_section(storage::Lease& conn, const std::string& company, const NewSection& section);

}  // namespace morvinta::annual_report
