#pragma once
// The stages of a client in the accountant's yearly cycle, as the
// companies table admits them in workflow_status.
#include <algorithm>
#include <array>
#include <string_view>

namespace morvinta::companies {

inline constexpr std::array<std::string_view, 8> kWorkflowStatuses = {
    "active", "intake", "awaiting_data", "in_progress", "ready_for_review", "approved", "submitted", "closed"};

// Exactly one of the stages, case and all.
inline bool is_workflow_status(std::string_view status) {
  return std::find(kWorkflowStatuses.begin(), kWorkflowStatuses.end(), status) != kWorkflowStatuses.end();
}

}  // namespace morvinta::companies
