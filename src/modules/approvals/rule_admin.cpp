// The rule administration: list, create, change and delete a company's
// approval rules. A change is merged with the stored rule and validated as a
// new rule, so no stored rule holds bookings that nobody may decide.
#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/random_id.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/records/body.hpp"
#include "modules/approvals/handlers.hpp"
#include "modules/approvals/records.hpp"
#include "modules/approvals/row_records.hpp"
#include "modules/approvals/rules.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::approvals {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;


// The company of a rule POST: the body's, else the query string's; the
// request's company either way, checked under the route's rule.
std::string rule_company(RequestContext& ctx, const std::optional<std::string>& body_company) {
  (void)ctx.query<CompanyQuery>();
  // Has to run before ctx.company() is read, since the body's company takes part in what that call
  // returns.
  ctx.require_resolved_company(body_company);
  return ctx.company();
}

// Anything but the exact text "hard" becomes "soft", so an empty mode, "Hard" or a typing error is
// stored as "soft" and not refused.
std::string_view stored_mode(std::string_view mode) { return mode == "hard" ? "hard" : "soft"; }

// Turns the message key of the first failed check into a validation error; a valid rule passes
// without effect.
void refuse_invalid(std::string_view name, std::string_view group, const RuleTrigger& trigger) {
  if (const auto key = validate_approval_rule(name, group, trigger)) throw ApiError::validation(std::string(*key));
}

}  // namespace

// Lists disabled rules as well, in the order in which load_approval_rules yields them, so the
// administrator sees the sequence the rules are loaded in.
Response list_approval_rules(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery q(lease,
                           "SELECT id, name, trigger_json, approver_group_id, mode, enabled, sort_order, created_at, "
                           "updated_at FROM approval_rules WHERE company_id = ?1 ORDER BY sort_order ASC, name ASC");
    q->bind(1, company);
    return Response::json(Json{{"items", rec::to_json(rec::map_rows<ApprovalRuleRow>(*q))}});
  });
}

Response create_approval_rule(RequestContext& ctx) {
  const auto body = ctx.body<CreateRulePayload>();
  const std::string company = rule_company(ctx, body.company_id);
  std::string id = core::random_uuid_v4();
  // A UUID in its usual 36-character form loses its 4 hyphens, which gives an id of 7 + 32 = 39
  // characters with the prefix.
  std::erase(id, '-');
  id = "aprule_" + id;
  // Trimmed before the check and stored as trimmed: " Large " becomes "Large", and a name of
  // spaces alone is refused as missing.
  const std::string name = core::trim_unicode(body.name);
  const std::string group = core::trim_unicode(body.approver_group_id);
  // Checked before a connection is taken, so a refused rule does not open a write transaction.
  refuse_invalid(name, group, body.trigger);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode, "
                           "enabled, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    q->bind(1, id);
    q->bind(2, company);
    q->bind(3, name);
    q->bind(4, write_rule_trigger_json(body.trigger));
    q->bind(5, group);
    // The mode is normalised on the way in, so the column receives just "hard" or "soft" from
    // here.
    q->bind(6, std::string(stored_mode(body.mode)));
    q->bind(7, body.enabled ? 1 : 0);
    q->bind(8, body.sort_order);
    q->exec();
    tx.commit();
  });
  return Response::json(Json{{"id", id}, {"status", "created"}});
}

// Reads, merges, checks and writes the rule inside one write transaction, so the values that were
// validated are the ones merged with the row being changed.
Response update_approval_rule(RequestContext& ctx) {
  const auto body = ctx.body<UpdateRulePayload>();
  const std::string company = rule_company(ctx, body.company_id);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    std::optional<ApprovalRule> stored;
    // Loads the company's rules and picks one by id. A rule of another company is not among them
    // and ends as not found, even when its id exists.
    for (auto& rule : load_approval_rules(lease, company)) {
      if (rule.id == body.id) stored = std::move(rule);
    }
    if (!stored) throw ApiError::not_found("ApprovalRule", body.id);
    // Starts from the stored rule and overwrites just the fields that were sent. A body with an id
    // and mode "hard" leaves name, group, trigger, enabled and sort order as they were.
    ApprovalRule merged = *stored;
    if (body.name) merged.name = core::trim_unicode(*body.name);
    if (body.approver_group_id) merged.approver_group_id = core::trim_unicode(*body.approver_group_id);
    if (body.trigger) merged.trigger = *body.trigger;
    if (body.mode) merged.mode = *body.mode == "hard" ? RuleMode::Hard : RuleMode::Soft;
    if (body.enabled) merged.enabled = *body.enabled;
    if (body.sort_order) merged.sort_order = *body.sort_order;
    // Checks the merged rule, not the body alone. A stored trigger that did not read was loaded as
    // a journal trigger without a journal, so even a change of name is refused until a proper
    // trigger is sent along.
    refuse_invalid(merged.name, merged.approver_group_id, merged.trigger);
    storage::CachedQuery q(lease,
                           "UPDATE approval_rules SET name = ?1, trigger_json = ?2, approver_group_id = ?3, "
                           "mode = ?4, enabled = ?5, sort_order = ?6, updated_at = ?7 "
                           "WHERE company_id = ?8 AND id = ?9");
    q->bind(1, merged.name);
    q->bind(2, write_rule_trigger_json(merged.trigger));
    q->bind(3, merged.approver_group_id);
    // Goes through mode_text, the counterpart of the "hard" comparison used when loading.
    q->bind(4, std::string(mode_text(merged.mode)));
    q->bind(5, merged.enabled ? 1 : 0);
    q->bind(6, merged.sort_order);
    // Set by hand at each change; the insert leaves this column to the database.
    q->bind(7, core::format_rfc3339_utc(core::now()));
    q->bind(8, company);
    q->bind(9, body.id);
    q->exec();
    tx.commit();
  });
  return Response::json(Json{{"status", "updated"}});
}

Response delete_approval_rule(RequestContext& ctx) {
  const auto body = ctx.body<IdPayload>();
  const std::string company = rule_company(ctx, body.company_id);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // The count of open requests and the delete share this transaction, so the answer to "is it in
    // use" belongs to the same state that is changed.
    storage::WriteTransaction tx(lease);
    // Requests keep the rule's name in the queues; a rule with open requests
    // would leave them out of every queue.
    if (storage::count_for_key(lease,
                               "SELECT COUNT(*) FROM approval_requests WHERE company_id = ?1 AND rule_id = ?2 "
                               "AND status = 'pending'",
                               company, body.id) > 0) {
      // Only pending requests hold a rule back; decided ones do not.
      throw ApiError::validation("error.approval.rule_in_use");
    }
    storage::CachedQuery q(lease, "DELETE FROM approval_rules WHERE company_id = ?1 AND id = ?2");
    q->bind(1, company);
    q->bind(2, body.id);
    // The number of deleted rows doubles as the existence test, which saves a separate read. With
    // 0 rows the throw comes before the commit.
    if (q->exec() == 0) throw ApiError::not_found("ApprovalRule", body.id);
    tx.commit();
  });
  return Response::json(Json{{"status", "deleted"}});
}

}  // namespace morvinta::approvals
