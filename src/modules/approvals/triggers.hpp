#pragma once
// Approval rule triggers: a JSON object tagged by "type" ("journal",
// "amount_over", "journal_and_amount", "entity_change"), stored compactly in
// approval_rules.trigger_json and read from the rule bodies by the same
// field tables.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "core/decimal.hpp"
#include "http/records/records.hpp"

namespace morvinta::approvals {

namespace rec = morvinta::http::records;

struct JournalTrigger {
  std::string journal_id;
  static constexpr std::string_view record_name = "Journal";
  static constexpr auto record_fields() { return std::make_tuple(rec::field("journal_id", &JournalTrigger::journal_id)); }
};

struct AmountOverTrigger {
  core::Decimal amount;
  std::string side;
  static constexpr std::string_view record_name = "AmountOver";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("amount", &AmountOverTrigger::amount), rec::field("side", &AmountOverTrigger::side));
  }
};

struct JournalAndAmountTrigger {
  std::string journal_id;
  core::Decimal amount;
  std::string side;
  static constexpr std::string_view record_name = "JournalAndAmount";
  static constexpr auto record_fields() {
    using T = JournalAndAmountTrigger;
    return std::make_tuple(rec::field("journal_id", &T::journal_id), rec::field("amount", &T::amount),
                           rec::field("side", &T::side));
  }
};

struct EntityChangeTrigger {
  std::string entity_type;
  std::string operation;
  static constexpr std::string_view record_name = "EntityChange";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("entity_type", &EntityChangeTrigger::entity_type),
                           rec::field("operation", &EntityChangeTrigger::operation));
  }
};

struct RuleTrigger {
  std::variant<JournalTrigger, AmountOverTrigger, JournalAndAmountTrigger, EntityChangeTrigger> value;
  static constexpr std::string_view tagged_name = "RuleTrigger";
};

// The stored text read back; none when it is not a trigger (such a rule
// matches nothing but a booking without journal).
std::optional<RuleTrigger> read_rule_trigger_json(std::string_view text);
// Compact JSON: "type" first, the amount as a JSON string.
std::string write_rule_trigger_json(const RuleTrigger& trigger);

// The first failing key ("error.approval.name_required", ...) or none.
// Beyond the trigger's own texts, an entity-change rule must name a change
// the gate actually sees: journals are gated on create only and companies
// on create and update, so the other operations are refused with
// "error.approval.operation_invalid" (a rule that could never be applied).
std::optional<std::string_view> validate_approval_rule(std::string_view name, std::string_view approver_group_id,
                                                       const RuleTrigger& trigger);

}  // namespace morvinta::approvals
