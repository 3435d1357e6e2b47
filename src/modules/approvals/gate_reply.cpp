/*
 * Puts a master-data change to the gate of master_data_gate.hpp and turns the outcome into a ready
 * reply, an exception, or none when the route may go on.
 */
#include "modules/approvals/gate_reply.hpp"

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "modules/approvals/master_data_gate.hpp"

namespace morvinta::approvals {

std::optional<http::Response> held_by_gate(http::RequestContext& ctx, std::string_view company,
                                           std::string_view entity_type, std::string_view operation,
                                           const std::optional<std::string>& entity_id, std::string_view payload) {
  using Kind = GateOutcome::Kind;
  const auto outcome =
      gate_entity_change(*ctx.app().pool, company, entity_type, operation, entity_id, payload, std::nullopt);
  // Tested before the Pending check, because a failure would otherwise fall into the "not pending"
  // branch and let the change through undecided.
  if (outcome.kind == Kind::Failure) throw core::ApiError::internal(outcome.message);
  if (outcome.kind != Kind::Pending) return std::nullopt;
  nlohmann::ordered_json out;
  out["status"] = "pending_approval";
  out["pending_change_id"] = outcome.pending_change_id;
  return http::Response::json(out);
}

}  // namespace morvinta::approvals
