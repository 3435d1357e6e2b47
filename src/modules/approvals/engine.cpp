/*
 * Turns matched approval rules into pending requests in the database and into a mail callback for
 * later. Both entry points load the company's rules through the caller's connection, keep the
 * enabled ones that match, insert one request row per match and then move the matches into the
 * callback. A booking is held through its is_posted flag, a master-data change through the id
 * returned in `held`. decide.cpp later reads these rows to post the booking or carry out the
 * change.
 */
#include "modules/approvals/engine.hpp"

#include <memory>
#include <vector>

#include "core/random_id.hpp"
#include "modules/approvals/notify.hpp"
#include "modules/approvals/rules.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::approvals {

namespace {

// Strips the dashes from the UUID, so an id is the prefix followed directly by the hex digits, as
// in "apr_" or "pc_" plus 32 characters.
std::string new_id(std::string_view prefix) {
  std::string uuid = core::random_uuid_v4();
  std::erase(uuid, '-');
  return std::string(prefix) + uuid;
}

// The mails of the matched rules, for after the commit.
books::AfterCommit mails_for(storage::Pool& pool, std::string company_id, std::vector<ApprovalRule> matched,
                             ApprovalSubject subject) {
  // No match gives an empty callback. Otherwise the callback owns its company, rules and subject,
  // because it runs after the locals of the evaluation are gone; the pool is held by reference and
  // must outlive it.
  if (matched.empty()) return {};
  return [&pool, company_id = std::move(company_id), matched = std::move(matched), subject = std::move(subject)] {
    for (const auto& rule : matched) {
      notify_approvers(pool, company_id, rule.approver_group_id, rule.name, mode_text(rule.mode), subject);
    }
  };
}

void set_posted(storage::Lease& conn, const std::string& company_id, std::int64_t id, bool posted) {
  storage::CachedQuery q(conn, "UPDATE transactions SET is_posted = ?3 WHERE company_id = ?1 AND id = ?2");
  q->bind(1, company_id);
  q->bind(2, id);
  q->bind(3, posted ? 1 : 0);
  q->exec();
}

}  // namespace

books::BookingApproval evaluate_transaction_approvals(storage::Pool& pool, storage::Lease& conn,
                                                      const core::Transaction& booking, std::int64_t id,
                                                      const std::optional<std::string>& requested_by,
                                                      bool reevaluate) {
  const std::string& company = booking.company_id;
  // This must run before the inserts below, or it would cancel the new pending requests as well.
  // Approved rows keep their status, and the pending_change_id test leaves requests about
  // master-data changes alone. SQLite evaluates the CASE against the old status, so only rows that
  // were pending get the automatic reason.
  if (reevaluate) {
    // A rejection judged the booking as it was: once rewritten, the rules
    // judge it afresh, so a rejected request stops holding it (its decider
    // and reason stay on the row).
    storage::CachedQuery q(conn,
                           "UPDATE approval_requests SET status = 'cancelled', decision_reason = CASE status "
                           "WHEN 'pending' THEN 'auto: tx gewijzigd' ELSE decision_reason END "
                           "WHERE company_id = ?1 AND transaction_id = ?2 AND pending_change_id IS NULL "
                           "AND status IN ('pending', 'rejected')");
    q->bind(1, company);
    q->bind(2, id);
    q->exec();
  }
  std::vector<ApprovalRule> matched;
  for (auto& rule : load_approval_rules(conn, company)) {
    if (rule.enabled && rule_matches_transaction(rule.trigger, booking)) matched.push_back(std::move(rule));
  }
  books::BookingApproval out;
  // Counted here because the list is moved into the mail callback further down.
  out.result.count = static_cast<std::uint32_t>(matched.size());
  for (const auto& rule : matched) {
    // One hard match is enough: soft, hard, soft leaves this true.
    out.result.hard_locked = out.result.hard_locked || rule.mode == RuleMode::Hard;
    storage::CachedQuery q(conn,
                           "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, "
                           "required_group_id, status, requested_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', ?7)");
    q->bind(1, new_id("apr_"));
    q->bind(2, company);
    q->bind(3, id);
    q->bind(4, rule.id);
    q->bind(5, std::string(mode_text(rule.mode)));
    q->bind(6, rule.approver_group_id);
    storage::bind_optional(*q, 7, requested_by);
    q->exec();
  }
  // On a first evaluation without a hard match the stored flag is left as it is; only a
  // re-evaluation sets it back to 1. After a hard match, post_when_released sets it once no hard
  // request is pending or rejected.
  if (out.result.hard_locked) {
    set_posted(conn, company, id, false);
  } else if (reevaluate) {
    set_posted(conn, company, id, true);
  }
  out.after_commit =
      mails_for(pool, company, std::move(matched), BookingSubject{id, booking.journal_id, booking.description});
  return out;
}

books::GateDecision gate_entity_change(storage::Pool& pool, storage::Lease& conn, const books::EntityChange& change) {
  std::vector<ApprovalRule> matched;
  bool hard = false;
  // All rules are gone through before anything is written, since the status of the pending_changes
  // row depends on whether any match is hard.
  for (auto& rule : load_approval_rules(conn, change.company_id)) {
    if (rule.enabled && rule_matches_change(rule.trigger, change.entity_type, change.operation)) {
      hard = hard || rule.mode == RuleMode::Hard;
      matched.push_back(std::move(rule));
    }
  }
  books::GateDecision out;
  if (matched.empty()) return out;
  const std::string change_id = new_id("pc_");
  {
    storage::CachedQuery q(conn,
                           "INSERT INTO pending_changes (id, company_id, entity_type, operation, entity_id, "
                           "payload_json, requested_by, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    q->bind(1, change_id);
    q->bind(2, change.company_id);
    q->bind(3, change.entity_type);
    q->bind(4, change.operation);
    storage::bind_optional(*q, 5, change.entity_id);
    q->bind(6, change.payload);
    storage::bind_optional(*q, 7, change.requested_by);
    // With soft matches only, the row starts as "applied", so settle_change later returns that
    // status and does not carry the change out a second time.
    q->bind(8, hard ? "pending" : "applied");
    q->exec();
  }
  // These rows carry transaction_id 0 and are tied to the change by pending_change_id, which is
  // how decide_approval tells them from booking requests.
  for (const auto& rule : matched) {
    storage::CachedQuery q(conn,
                           "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, "
                           "required_group_id, pending_change_id, status, requested_by) "
                           "VALUES (?1, ?2, 0, ?3, ?4, ?5, ?6, 'pending', ?7)");
    q->bind(1, new_id("apr_"));
    q->bind(2, change.company_id);
    q->bind(3, rule.id);
    q->bind(4, std::string(mode_text(rule.mode)));
    q->bind(5, rule.approver_group_id);
    q->bind(6, change_id);
    storage::bind_optional(*q, 7, change.requested_by);
    q->exec();
  }
  if (hard) out.held = change_id;
  out.after_commit = mails_for(pool, change.company_id, std::move(matched),
                               EntitySubject{change.entity_type, change.operation, change.entity_id});
  return out;
}

void install_approval_hooks() { books::install_approval_hooks(evaluate_transaction_approvals, gate_entity_change); }

}  // namespace morvinta::approvals
