// The request queues: an approver's open requests, the badge count and the
// history of one booking. Read only.
#include <map>

#include "core/decimal.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/approvals/handlers.hpp"
#include "modules/approvals/records.hpp"
#include "modules/approvals/row_records.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::approvals {

namespace {

using Json = nlohmann::ordered_json;

// The debit total per booking, summed exactly from the stored texts; a text
// that is not a number adds nothing, a failed read leaves every total 0.
std::map<std::int64_t, core::Decimal> debit_totals(storage::Lease& conn, const std::string& company,
                                                   const std::vector<std::int64_t>& ids) {
  // Holds an entry just for bookings with at least one debit line that was read; the caller has to
  // treat a missing id as 0.
  std::map<std::int64_t, core::Decimal> totals;
  // Without ids there is nothing to sum, so a queue that holds pending changes alone costs no
  // second query.
  if (ids.empty()) return totals;
  try {
    // The ids travel as one bound JSON list that json_each unpacks, so the SQL text is the same
    // for one id or a hundred and the cached statement fits them all.
    storage::CachedQuery q(conn,
                           "SELECT transaction_id, amount FROM transaction_lines WHERE company_id = ?1 "
                           "AND debit_credit = 'Debit' AND transaction_id IN (SELECT value FROM json_each(?2))");
    q->bind(1, company);
    q->bind(2, storage::json_key_list(ids));
    while (q->executeStep()) {
      const auto amount = core::Decimal::try_parse(core::trim_unicode(q->getColumn(1).getString()));
      // The entry is made before the amount is looked at, so a booking whose only debit text is
      // unreadable still gets a total of 0.
      auto& total = totals[q->getColumn(0).getInt64()];
      // Lines of "10.10", "abc" and "5.05" give 15.15: the middle one does not parse and is passed
      // over. When checked_add yields no value, the total so far is kept.
      if (amount) total = total.checked_add(*amount).value_or(total);
    }
  } catch (const std::exception&) {
    // Partial sums are dropped, because a total that misses some lines would look like a real one.
    // The queue itself is still answered.
    totals.clear();
  }
  return totals;
}

}  // namespace

// Answers the open requests of the groups the user belongs to, in two reads on one connection:
// first the requests with their joined columns, then the debit totals of the bookings among them.
// pending_approval_row joins the two results for each request.
Response list_pending_approvals(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  auto& pool = *ctx.app().pool;
  // Without a session user the query still runs, with an empty user id, whereas the count below
  // skips its query in that case.
  const std::string user = session_user_id(pool, ctx.request.headers).value_or("");
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    // The rule is an inner join, so a request whose rule is gone does not appear. Booking and
    // pending change are left joins, as a request may lack either one; their columns are then
    // NULL. The column aliases have to match the names in PendingApprovalColumns.
    storage::CachedQuery q(
        lease,
        "SELECT ar.id, ar.transaction_id, ar.pending_change_id, ar.rule_id, ar.mode, ar.required_group_id, "
        "ar.status, ar.created_at, rule.name AS rule_name, t.date AS tx_date, t.description AS tx_desc, t.journal_id, "
        "t.is_posted, pc.entity_type AS pc_entity_type, pc.operation AS pc_operation, pc.entity_id AS pc_entity_id, "
        "pc.payload_json AS pc_payload FROM approval_requests ar JOIN approval_rules rule "
        "ON rule.company_id = ar.company_id AND rule.id = ar.rule_id LEFT JOIN transactions t "
        "ON t.company_id = ar.company_id AND t.id = ar.transaction_id AND ar.transaction_id <> 0 "
        "LEFT JOIN pending_changes pc ON pc.company_id = ar.company_id AND pc.id = ar.pending_change_id "
        "WHERE ar.company_id = ?1 AND ar.status = 'pending' AND ar.required_group_id IN "
        "(SELECT group_id FROM user_groups WHERE company_id = ?1 AND user_id = ?2) ORDER BY ar.created_at ASC");
    q->bind(1, company);
    q->bind(2, user);
    const auto rows = rec::map_rows<PendingApprovalColumns>(*q);
    // The rows are already copied into records, so the statement can be released before
    // debit_totals runs its own on the same lease.
    q->reset();
    std::vector<std::int64_t> ids;
    for (const auto& row : rows) {
      // An id of 0 stands for no booking, the same rule as in the join above. Two requests for one
      // booking put its id in the list twice; IN still matches each line once, so the total is not
      // doubled.
      if (row.transaction_id != 0) ids.push_back(row.transaction_id);
    }
    const auto totals = debit_totals(lease, company, ids);
    std::vector<PendingApprovalRow> items;
    items.reserve(rows.size());
    for (const auto& row : rows) items.push_back(pending_approval_row(row, totals));
    return Response::json(Json{{"items", rec::to_json(items)}});
  });
}

// Counts with the same company, status and group conditions as the list, but without its join on
// the rules. Failures of the count give 0 instead of an error.
Response count_pending_approvals(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  auto& pool = *ctx.app().pool;
  const std::string badge = storage::get_setting(pool, company, "approval.notify.in_app", "true");
  // Only the exact texts "true" and "1" keep the badge on; "True" or "yes" turns it off. The
  // answer then comes before any session lookup or count, and in_app false tells it apart from a
  // real zero.
  if (badge != "true" && badge != "1") return Response::json(Json{{"count", 0}, {"in_app", false}});
  const auto user = session_user_id(pool, ctx.request.headers);
  std::int64_t n = 0;
  if (user) {
    try {
      auto lease = pool.acquire();
      storage::CachedQuery q(lease,
                             "SELECT COUNT(*) FROM approval_requests ar WHERE ar.company_id = ?1 AND "
                             "ar.status = 'pending' AND ar.required_group_id IN (SELECT group_id FROM user_groups "
                             "WHERE company_id = ?1 AND user_id = ?2)");
      q->bind(1, company);
      q->bind(2, *user);
      if (q->executeStep()) n = q->getColumn(0).getInt64();
    } catch (const std::exception&) {
      n = 0;  // the badge is advice; a failed count shows none
    }
  }
  return Response::json(Json{{"count", n}, {"in_app", true}});
}

// Gives the requests of one booking in every status, oldest first. There is no filter on the
// user's groups, so members outside the approver group see the history too.
Response list_transaction_approvals(RequestContext& ctx) {
  const auto query = ctx.query<CompanyTransactionIdQuery>();
  const std::int64_t transaction_id = rec::required_key(query.transaction_id, "transaction_id");
  const std::string company = query_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // Users and groups are left joins: an undecided request has no decider yet, and it must still
    // be listed.
    storage::CachedQuery q(
        lease,
        "SELECT ar.id, ar.rule_id, rule.name AS rule_name, ar.mode, ar.required_group_id, g.name AS "
        "required_group_name, ar.status, ar.decided_by, u.display_name AS decided_by_name, ar.decided_at, "
        "ar.decision_reason, ar.created_at FROM approval_requests ar JOIN approval_rules rule "
        "ON rule.company_id = ar.company_id AND rule.id = ar.rule_id LEFT JOIN users u ON u.id = ar.decided_by "
        "LEFT JOIN groups g ON g.company_id = ar.company_id AND g.id = ar.required_group_id "
        "WHERE ar.company_id = ?1 AND ar.transaction_id = ?2 ORDER BY ar.created_at ASC");
    q->bind(1, company);
    q->bind(2, transaction_id);
    return Response::json(Json{{"items", rec::to_json(rec::map_rows<ApprovalRequestRow>(*q))}});
  });
}

PendingApprovalRow pending_approval_row(const PendingApprovalColumns& c,
                                        const std::map<std::int64_t, core::Decimal>& debit_totals) {
  // The empty text counts as a pending change; an unreadable one as none.
  const bool entity = c.pending_change_id.has_value();
  PendingApprovalRow row;
  row.id = c.id;
  // For a pending change the field stays empty, so the stored 0 is not passed on as if it were a
  // booking id.
  if (!entity) row.transaction_id = c.transaction_id;
  row.pending_change_id = c.pending_change_id;
  row.kind = entity ? "entity" : "transaction";
  row.rule_id = c.rule_id;
  row.rule_name = c.rule_name;
  row.mode = c.mode;
  row.required_group_id = c.required_group_id;
  row.status = c.status;
  row.created_at = c.created_at;
  row.tx_date = c.tx_date;
  row.tx_description = c.tx_desc;
  row.journal_id = c.journal_id;
  // Stays empty when the join found no booking, which keeps "no booking" apart from "not posted".
  if (c.is_posted) row.is_posted = *c.is_posted != 0;
  const auto total = debit_totals.find(c.transaction_id);
  // The exact sum becomes a double only here, after all adding is done. A pending change with id 0
  // was never summed, so it gets 0.0.
  row.debit_total = total == debit_totals.end() ? 0.0 : total->second.to_double();
  row.entity_type = c.pc_entity_type;
  row.operation = c.pc_operation;
  row.entity_id = c.pc_entity_id;
  row.payload = c.pc_payload;
  return row;
}

}  // namespace morvinta::approvals
