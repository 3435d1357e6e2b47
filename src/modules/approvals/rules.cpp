/*
 * Loads a company's rules from the database and tests a rule's trigger against a booking or
 * against a change to an entity. The tests are pure and see only the trigger: whether a rule is
 * enabled, and what its mode means, is left to the caller. Each kind of trigger answers one of the
 * two tests and gives false in the other.
 */
#include "modules/approvals/rules.hpp"

#include "storage-sqlite/statement.hpp"

namespace morvinta::approvals {

std::vector<ApprovalRule> load_approval_rules(storage::Lease& conn, std::string_view company_id) {
  storage::CachedQuery q(conn,
                         "SELECT id, company_id, name, trigger_json, approver_group_id, mode, enabled, sort_order "
                         "FROM approval_rules WHERE company_id = ?1 ORDER BY sort_order ASC, name ASC");
  q->bind(1, std::string(company_id));
  std::vector<ApprovalRule> rules;
  while (q->executeStep()) {
    ApprovalRule rule;
    rule.id = q->getColumn(0).getString();
    rule.company_id = q->getColumn(1).getString();
    rule.name = q->getColumn(2).getString();
    // A NULL column is read as an empty object, so it takes the same path through the parser as
    // stored text.
    const auto trigger = read_rule_trigger_json(q->getColumn(3).isNull() ? "{}" : q->getColumn(3).getString());
    rule.trigger = trigger ? *trigger : RuleTrigger{JournalTrigger{}};
    rule.approver_group_id = q->getColumn(4).isNull() ? "" : q->getColumn(4).getString();
    rule.mode = q->getColumn(5).getString() == "hard" ? RuleMode::Hard : RuleMode::Soft;
    rule.enabled = q->getColumn(6).getInt64() != 0;
    rule.sort_order = q->getColumn(7).getInt64();
    rules.push_back(std::move(rule));
  }
  return rules;
}

namespace {

// The largest line of one side, in base currency where the line has one:
// a rule's amount is in the company's own currency.
bool amount_reached(const core::Transaction& booking, const core::Decimal& amount, std::string_view side) {
  const auto wanted = side == "debit" ? core::DebitCredit::Debit : core::DebitCredit::Credit;
  // Starts at 0, so a booking without lines on the wanted side cannot reach a positive amount.
  core::Decimal largest;
  for (const auto& line : booking.lines) {
    if (line.debit_credit != wanted) continue;
    // A line of 100 in foreign currency with a base amount of 90 counts as 90.
    const core::Decimal value = line.base_amount.value_or(line.amount);
    if (value > largest) largest = value;
  }
  // Compares the largest single line, not the sum: debit lines of 400 and 700 do not reach 1000,
  // but one line of exactly 1000 does.
  return largest >= amount;
}

}  // namespace

bool rule_matches_transaction(const RuleTrigger& trigger, const core::Transaction& booking) {
  return std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, JournalTrigger>) {
          return booking.journal_id == t.journal_id;
        } else if constexpr (std::is_same_v<T, AmountOverTrigger>) {
          return amount_reached(booking, t.amount, t.side);
        } else if constexpr (std::is_same_v<T, JournalAndAmountTrigger>) {
          // Both conditions must hold for the same booking; the lines are only examined when the
          // journal fits.
          return booking.journal_id == t.journal_id && amount_reached(booking, t.amount, t.side);
        } else {
          return false;
        }
      },
      trigger.value);
}

bool rule_matches_change(const RuleTrigger& trigger, std::string_view entity_type, std::string_view operation) {
  // Gives null for a trigger of another kind, which is why the null test comes first in the
  // return.
  const auto* t = std::get_if<EntityChangeTrigger>(&trigger.value);
  return t != nullptr && t->entity_type == entity_type && (t->operation == "any" || t->operation == operation);
}

}  // namespace morvinta::approvals
