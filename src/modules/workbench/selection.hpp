#pragma once
// The companies a workbench action is asked to act on. Who may act on them
// is the route's rule (each_company), checked for every listed company when
// the body is read, before anything is read for any of them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/router.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::workbench {

enum class CompanyKind { Missing, Scenario, Regular };

// Whether `company_id` exists and is a what-if scenario (any non-zero
// is_scenario). Throws the database error.
CompanyKind company_kind(storage::Lease& lease, const std::string& company_id);

}  // namespace morvinta::workbench
