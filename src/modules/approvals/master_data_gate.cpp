#include "modules/approvals/master_data_gate.hpp"

namespace morvinta::approvals {

GateOutcome gate_entity_change(storage::Pool& /*pool*/, std::string_view /*company_id*/,
                               std::string_view /*entity_type*/, std::string_view /*operation*/,
                               const std::optional<std::string>& /*entity_id*/, std::string_view /*payload*/,
                               const std::optional<std::string>& /*requested_by*/) {
  // No approval rules on master data are evaluated yet, so nothing is held.
  return GateOutcome::proceed();
}

}  // namespace morvinta::approvals
