#pragma once
// The companies a workbench action is asked to act on.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/router.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::workbench {

// Every listed company must be one the caller may act on (else AccessDenied
// "error.access_denied.company" for the whole request), and the caller must
// hold `permission_key` in each (else Validation "error.permission_denied").
// Nothing is read for any company before both checks have passed for all.
void require_selection_access(const http::RequestContext& ctx, const std::vector<std::string>& company_ids,
                              std::string_view permission_key);

enum class CompanyKind { Missing, Scenario, Regular };

// Whether `company_id` exists and is a what-if scenario (any non-zero
// is_scenario). Throws the database error.
CompanyKind company_kind(storage::Lease& lease, const std::string& company_id);

}  // namespace morvinta::workbench
