/*
 * Converts rule triggers between their stored JSON and the typed form, and validates a rule before
 * it is written. Reading is forgiving and reports failure as an empty result; validation is strict
 * and names the first problem by a message key, with an empty result for a valid rule.
 */
#include "modules/approvals/triggers.hpp"

#include "core/text.hpp"
#include "http/records/body.hpp"

namespace morvinta::approvals {

std::optional<RuleTrigger> read_rule_trigger_json(std::string_view text) {
  try {
    return rec::read_json_document<RuleTrigger>(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string write_rule_trigger_json(const RuleTrigger& trigger) { return rec::to_json_text(trigger); }

namespace {

bool blank(std::string_view text) { return core::trim_unicode(text).empty(); }

std::optional<std::string_view> check_amount(const core::Decimal& amount, std::string_view side) {
  // Zero is refused as well, since every booking would reach it.
  if (!(amount > core::Decimal())) return "error.approval.amount_positive";
  // Compared exactly. The booking test takes any side other than "debit" as credit, so a misspelt
  // side has to be stopped here.
  if (side != "debit" && side != "credit") return "error.approval.side_invalid";
  return std::nullopt;
}

// Which operations the gate is asked about per entity type.
bool gated_operation(std::string_view entity_type, std::string_view operation) {
  if (operation != "any" && operation != "create" && operation != "update" && operation != "delete") return false;
  // Journals are gated on creation alone, so "update" and "delete" are refused, while "any" is
  // accepted.
  if (entity_type == "journal") return operation == "create" || operation == "any";
  // A company rule may name "create", "update" or "any".
  if (entity_type == "company") return operation != "delete";
  return true;
}

}  // namespace

std::optional<std::string_view> validate_approval_rule(std::string_view name, std::string_view approver_group_id,
                                                       const RuleTrigger& trigger) {
  // The order of the checks decides which key is reported: a rule without name and group gets
  // name_required.
  if (blank(name)) return "error.approval.name_required";
  if (blank(approver_group_id)) return "error.approval.group_required";
  return std::visit(
      [](const auto& t) -> std::optional<std::string_view> {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, JournalTrigger>) {
          if (blank(t.journal_id)) return "error.approval.journal_required";
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, AmountOverTrigger>) {
          return check_amount(t.amount, t.side);
        } else if constexpr (std::is_same_v<T, JournalAndAmountTrigger>) {
          if (blank(t.journal_id)) return "error.approval.journal_required";
          return check_amount(t.amount, t.side);
        } else {
          // This branch takes whatever the three above do not, so a new kind of trigger needs its
          // own branch before it.
          if (t.entity_type != "ledger_account" && t.entity_type != "relation" && t.entity_type != "journal" &&
              t.entity_type != "company") {
            return "error.approval.entity_type_invalid";
          }
          // Runs after the entity type is known to be valid, because gated_operation returns true
          // for a type it does not recognise.
          if (!gated_operation(t.entity_type, t.operation)) return "error.approval.operation_invalid";
          return std::nullopt;
        }
      },
      trigger.value);
}

}  // namespace morvinta::approvals
