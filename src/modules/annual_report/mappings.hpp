#pragma once
// The mapping of ledger accounts to report sections, shared by the mapping
// routes, the automatic assignment and the configuration import.
#include <cstdint>
#include <optional>
#include <string>

#include "storage-sqlite/pool.hpp"

namespace morvinta::annual_report {

// Does the company have this section?
bool company_has_section(storage::Lease& conn, const std::string& company, std::int64_t section_id);

// Maps the account to the section, or gives its mapping there the new
// sub-label and sort order. Other mappings of the account stay.
void upsert_mapping(storage::Lease& conn, std::int64_t section_id, const std::string& company,
                    const std::string& account_id, const std::optional<std::string>& sub_label,
                    std::int64_t sort_order);

}  // namespace morvinta::annual_report
