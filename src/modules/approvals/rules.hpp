#pragma once
// A company's approval rules as the engine and the gate apply them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bookkeeping.hpp"
#include "modules/approvals/triggers.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::approvals {

enum class RuleMode { Soft, Hard };

inline std::string_view mode_text(RuleMode mode) { return mode == RuleMode::Hard ? "hard" : "soft"; }

struct ApprovalRule {
  std::string id;
  std::string company_id;
  std::string name;
  RuleTrigger trigger;
  std::string approver_group_id;  // empty when the rule names none
  RuleMode mode = RuleMode::Soft;
  bool enabled = false;
  std::int64_t sort_order = 0;
};

// Every rule of the company, enabled or not, by sort_order then name (byte
// order). A stored trigger that does not read becomes a journal trigger
// with an empty journal id. Throws the database error.
std::vector<ApprovalRule> load_approval_rules(storage::Lease& conn, std::string_view company_id);

// The booking test: a journal by exact id; an amount on one side by the
// largest line (debit lines for side "debit", credit lines otherwise) in
// base currency, at least the rule's amount; entity changes never.
bool rule_matches_transaction(const RuleTrigger& trigger, const core::Transaction& booking);

// The gate's test: an entity_change trigger of this entity type whose
// operation is "any" or this operation, compared exactly.
bool rule_matches_change(const RuleTrigger& trigger, std::string_view entity_type, std::string_view operation);

}  // namespace morvinta::approvals
