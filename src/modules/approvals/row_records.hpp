/*
 * Maps approval rows to the JSON objects that the lists return. Rules and the history of a booking
 * go straight from row to answer through one record each. The pending queue takes two steps: its
 * row is read into PendingApprovalColumns, and pending_approval_row turns that into
 * PendingApprovalRow with the debit total added. Mapping is by column name, so the names in
 * record_fields and the aliases in the SQL must change together. Fallbacks for unreadable columns
 * are set per field.
 */
#pragma once
// The records of the approval lists, mapped from their rows by name. The
// group keys always hold a string: NULL or an unreadable value gives "".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "http/records/records.hpp"
#include "http/records/rows.hpp"

namespace morvinta::approvals {

namespace rec = morvinta::http::records;

// The stored trigger is returned as it parses (null when it does not); a
// column that cannot be read at all gives the empty object.
struct ApprovalRuleRow {
  std::string id;
  std::string name;
  // Held as JSON and not as a RuleTrigger, so the list can show a stored trigger without first
  // fitting it to one of the known kinds.
  nlohmann::ordered_json trigger;
  std::string approver_group_id;
  std::string mode;
  // An unreadable flag shows the rule as disabled.
  bool enabled = false;
  std::int64_t sort_order = 0;
  std::string created_at;
  std::string updated_at;

  static constexpr std::string_view record_name = "ApprovalRuleRow";
  static constexpr auto record_fields() {
    using R = ApprovalRuleRow;
    // The trigger is the one field whose JSON name differs from its column: it is read from
    // trigger_json and returned as "trigger".
    return std::make_tuple(
        rec::field("id", &R::id), rec::field("name", &R::name),
        rec::field("trigger", &R::trigger, rec::from_column("trigger_json"), rec::on_read_failure("{}")),
        rec::field("approver_group_id", &R::approver_group_id, rec::on_read_failure("")),
        rec::field("mode", &R::mode), rec::field("enabled", &R::enabled, rec::on_read_failure(false)),
        rec::field("sort_order", &R::sort_order, rec::on_read_failure(std::int64_t{0})),
        rec::field("created_at", &R::created_at), rec::field("updated_at", &R::updated_at));
  }
};

// One line in the approval history of a booking, filled from the query in
// list_transaction_approvals.
struct ApprovalRequestRow {
  std::string id;
  std::string rule_id;
  std::string rule_name;
  std::string mode;
  std::string required_group_id;
  // Comes from a left join on the groups, so it is "" when the group no longer exists, while
  // required_group_id still carries the stored key.
  std::string required_group_name;
  std::string status;
  // The decision fields are optional because a request that is still pending has none of them.
  std::optional<std::string> decided_by;
  // Looked up separately from decided_by, so it can be empty for a decided request when the user's
  // row is not found.
  std::optional<std::string> decided_by_name;
  std::optional<std::string> decided_at;
  std::optional<std::string> decision_reason;
  std::string created_at;

  static constexpr std::string_view record_name = "ApprovalRequestRow";
  static constexpr auto record_fields() {
    using R = ApprovalRequestRow;
    // One shared fallback: an unreadable decision column becomes an empty field and does not cost
    // the reader the whole list.
    constexpr auto none = rec::on_read_failure(std::nullopt);
    return std::make_tuple(
        rec::field("id", &R::id), rec::field("rule_id", &R::rule_id), rec::field("rule_name", &R::rule_name),
        rec::field("mode", &R::mode), rec::field("required_group_id", &R::required_group_id, rec::on_read_failure("")),
        rec::field("required_group_name", &R::required_group_name, rec::on_read_failure("")),
        rec::field("status", &R::status), rec::field("decided_by", &R::decided_by, none),
        rec::field("decided_by_name", &R::decided_by_name, none), rec::field("decided_at", &R::decided_at, none),
        rec::field("decision_reason", &R::decision_reason, none), rec::field("created_at", &R::created_at));
  }
};

// The columns of one waiting request, as its query yields them.
struct PendingApprovalColumns {
  std::string id;
  // 0 means that the request concerns no booking. The query does not join on it, and the total is
  // not looked up in the database for it.
  std::int64_t transaction_id = 0;
  // Its presence alone decides whether the request is shown as an "entity" or as a "transaction".
  std::optional<std::string> pending_change_id;
  std::string rule_id;
  std::string rule_name;
  std::string mode;
  std::string required_group_id;
  std::string status;
  std::string created_at;
  // The four booking columns come from a left join and are all empty when no booking was found.
  std::optional<std::string> tx_date;
  std::optional<std::string> tx_desc;
  std::optional<std::string> journal_id;
  // Kept as the stored integer; the conversion to a boolean, with any non-zero value as true,
  // happens in pending_approval_row.
  std::optional<std::int64_t> is_posted;
  // The pending change's columns come from a left join too, so they can be empty even when
  // pending_change_id is set.
  std::optional<std::string> pc_entity_type;
  std::optional<std::string> pc_operation;
  std::optional<std::string> pc_entity_id;
  std::optional<std::string> pc_payload;

  static constexpr std::string_view record_name = "PendingApprovalColumns";
  static constexpr auto record_fields() {
    using R = PendingApprovalColumns;
    constexpr auto none = rec::on_read_failure(std::nullopt);
    // These names are the query's aliases, not those of the answer: tx_desc is read here and
    // leaves as tx_description, and the pc_ prefix is dropped on the way out.
    return std::make_tuple(
        rec::field("id", &R::id), rec::field("transaction_id", &R::transaction_id, rec::on_read_failure(std::int64_t{0})),
        rec::field("pending_change_id", &R::pending_change_id, none), rec::field("rule_id", &R::rule_id),
        rec::field("rule_name", &R::rule_name), rec::field("mode", &R::mode),
        rec::field("required_group_id", &R::required_group_id, rec::on_read_failure("")),
        rec::field("status", &R::status), rec::field("created_at", &R::created_at),
        rec::field("tx_date", &R::tx_date, none), rec::field("tx_desc", &R::tx_desc, none),
        rec::field("journal_id", &R::journal_id, none), rec::field("is_posted", &R::is_posted, none),
        rec::field("pc_entity_type", &R::pc_entity_type, none), rec::field("pc_operation", &R::pc_operation, none),
        rec::field("pc_entity_id", &R::pc_entity_id, none), rec::field("pc_payload", &R::pc_payload, none));
  }
};

// One request waiting for the signed-in user: one flat object, the booking
// and the pending change side by side. A request with a pending change has
// no transaction id ("kind" "entity"); "debit_total" is a JSON number.
struct PendingApprovalRow {
  std::string id;
  // Empty for a pending change, so a reader should look at kind before using it.
  std::optional<std::int64_t> transaction_id;
  std::optional<std::string> pending_change_id;
  // Either "entity" or "transaction".
  std::string kind;
  std::string rule_id;
  std::string rule_name;
  std::string mode;
  std::string required_group_id;
  std::string status;
  std::string created_at;
  std::optional<std::string> tx_date;
  std::optional<std::string> tx_description;
  std::optional<std::string> journal_id;
  // Has three states: posted, not posted, and empty when there is no booking to speak of.
  std::optional<bool> is_posted;
  // Meant for display: a sum such as 0.30 has no exact double, so amounts should not be calculated
  // further from this field.
  double debit_total = 0.0;
  std::optional<std::string> entity_type;
  std::optional<std::string> operation;
  std::optional<std::string> entity_id;
  // The stored JSON is passed on as a string, so the receiver has to parse it once more; the
  // trigger of ApprovalRuleRow, by contrast, is returned as JSON.
  std::optional<std::string> payload;

  static constexpr std::string_view record_name = "PendingApprovalRow";
  static constexpr auto record_fields() {
    using R = PendingApprovalRow;
    // No fallbacks are set, because this record is filled in code and not read from a database
    // row.
    return std::make_tuple(
        rec::field("id", &R::id), rec::field("transaction_id", &R::transaction_id),
        rec::field("pending_change_id", &R::pending_change_id), rec::field("kind", &R::kind),
        rec::field("rule_id", &R::rule_id), rec::field("rule_name", &R::rule_name), rec::field("mode", &R::mode),
        rec::field("required_group_id", &R::required_group_id), rec::field("status", &R::status),
        rec::field("created_at", &R::created_at), rec::field("tx_date", &R::tx_date),
        rec::field("tx_description", &R::tx_description), rec::field("journal_id", &R::journal_id),
        rec::field("is_posted", &R::is_posted), rec::field("debit_total", &R::debit_total),
        rec::field("entity_type", &R::entity_type), rec::field("operation", &R::operation),
        rec::field("entity_id", &R::entity_id), rec::field("payload", &R::payload));
  }
};

// The record of a request's columns with the debit total of its booking
// (0 when the totals hold none), as the nearest floating-point number.
PendingApprovalRow pending_approval_row(const PendingApprovalColumns& c,
                                        const std::map<std::int64_t, core::Decimal>& debit_totals);

}  // namespace morvinta::approvals
