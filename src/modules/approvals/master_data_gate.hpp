#pragma once
// The approval gate that every master-data change (ledger accounts,
// relations) passes before it writes: the company's approval rules may hold
// the change back as a pending change. Until approval rules on master data
// exist, every change is let through.
#include <optional>
#include <string>
#include <string_view>

#include "storage-sqlite/pool.hpp"

namespace morvinta::approvals {

struct GateOutcome {
  enum class Kind { Proceed, Pending, Failure };
  Kind kind = Kind::Proceed;
  std::string pending_change_id;  // Pending: the stored change ("pc_...")
  std::string message;            // Failure: why the gate could not decide

  static GateOutcome proceed() { return {}; }
  static GateOutcome pending(std::string id) { return {Kind::Pending, std::move(id), {}}; }
  static GateOutcome failure(std::string text) { return {Kind::Failure, {}, std::move(text)}; }
};

// `payload` is the compact JSON of the change (the new state for create and
// update, the old state or the key for delete); an approver applies it later.
GateOutcome gate_entity_change(storage::Pool& pool, std::string_view company_id, std::string_view entity_type,
                               std::string_view operation, const std::optional<std::string>& entity_id,
                               std::string_view payload, const std::optional<std::string>& requested_by);

}  // namespace morvinta::approvals
