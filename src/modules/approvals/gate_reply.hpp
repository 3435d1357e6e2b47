#pragma once
// The reply of a master-data route whose change the approval gate holds back.
#include <optional>
#include <string>
#include <string_view>

#include "http/router.hpp"

namespace morvinta::approvals {

// Asks the approval gate about a master-data change. When a hard rule holds
// it back the reply {"status": "pending_approval", "pending_change_id": ...};
// none when the change may be made. A gate that cannot decide throws
// Internal with its message.
std::optional<http::Response> held_by_gate(http::RequestContext& ctx, std::string_view company,
                                           std::string_view entity_type, std::string_view operation,
                                           const std::optional<std::string>& entity_id, std::string_view payload);

}  // namespace morvinta::approvals
