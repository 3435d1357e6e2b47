// The request queues: an approver's open requests, the badge count and the
// history of one booking. Read only.
#include <map>

#include "core/decimal.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/approvals/handlers.hpp"
#include "modules/approvals/records.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::approvals {

namespace {

using Json = nlohmann::ordered_json;

Json text_or_null(SQLite::Column column) {
  if (column.isNull()) return nullptr;
  return column.getString();
}

// The debit total per booking, summed exactly from the stored texts; a text
// that is not a number adds nothing, a failed read leaves every total 0.
std::map<std::int64_t, core::Decimal> debit_totals(storage::Lease& conn, const std::string& company,
                                                   const std::vector<std::int64_t>& ids) {
  std::map<std::int64_t, core::Decimal> totals;
  if (ids.empty()) return totals;
  try {
    storage::CachedQuery q(conn,
                           "SELECT transaction_id, amount FROM transaction_lines WHERE company_id = ?1 "
                           "AND debit_credit = 'Debit' AND transaction_id IN (SELECT value FROM json_each(?2))");
    q->bind(1, company);
    q->bind(2, storage::json_key_list(ids));
    while (q->executeStep()) {
      const auto amount = core::Decimal::try_parse(core::trim_unicode(q->getColumn(1).getString()));
      auto& total = totals[q->getColumn(0).getInt64()];
      if (amount) total = total.checked_add(*amount).value_or(total);
    }
  } catch (const std::exception&) {
    totals.clear();
  }
  return totals;
}

}  // namespace

Response list_pending_approvals(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  auto& pool = *ctx.app().pool;
  const std::string user = session_user_id(pool, ctx.request.headers).value_or("");
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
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
    std::vector<Json> rows;
    std::vector<std::int64_t> ids;
    while (q->executeStep()) {
      const bool entity = !q->getColumn(2).isNull();
      const std::int64_t transaction_id = q->getColumn(1).getInt64();
      Json row = Json::object();
      row["id"] = q->getColumn(0).getString();
      row["transaction_id"] = entity ? Json(nullptr) : Json(transaction_id);
      row["pending_change_id"] = text_or_null(q->getColumn(2));
      row["kind"] = entity ? "entity" : "transaction";
      row["rule_id"] = q->getColumn(3).getString();
      row["rule_name"] = q->getColumn(8).getString();
      row["mode"] = q->getColumn(4).getString();
      row["required_group_id"] = q->getColumn(5).isNull() ? "" : q->getColumn(5).getString();
      row["status"] = q->getColumn(6).getString();
      row["created_at"] = q->getColumn(7).getString();
      row["tx_date"] = text_or_null(q->getColumn(9));
      row["tx_description"] = text_or_null(q->getColumn(10));
      row["journal_id"] = text_or_null(q->getColumn(11));
      row["is_posted"] = q->getColumn(12).isNull() ? Json(nullptr) : Json(q->getColumn(12).getInt64() != 0);
      row["debit_total"] = entity ? -1 : transaction_id;  // filled in below
      row["entity_type"] = text_or_null(q->getColumn(13));
      row["operation"] = text_or_null(q->getColumn(14));
      row["entity_id"] = text_or_null(q->getColumn(15));
      row["payload"] = text_or_null(q->getColumn(16));
      if (!entity && transaction_id != 0) ids.push_back(transaction_id);
      rows.push_back(std::move(row));
    }
    q->reset();
    const auto totals = debit_totals(lease, company, ids);
    Json items = Json::array();
    for (auto& row : rows) {
      const std::int64_t key = row["debit_total"].get<std::int64_t>();
      const auto it = totals.find(key);
      double total = 0.0;
      if (it != totals.end()) {
        try {
          total = std::stod(it->second.to_string());
        } catch (const std::exception&) {
        }
      }
      row["debit_total"] = total;
      items.push_back(std::move(row));
    }
    return Response::json(Json{{"items", std::move(items)}});
  });
}

Response count_pending_approvals(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  auto& pool = *ctx.app().pool;
  const std::string badge = storage::get_setting(pool, company, "approval.notify.in_app", "true");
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

Response list_transaction_approvals(RequestContext& ctx) {
  const auto query = ctx.query<CompanyTransactionIdQuery>();
  const std::int64_t transaction_id = rec::required_key(query.transaction_id, "transaction_id");
  const std::string company = query_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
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
    Json items = Json::array();
    while (q->executeStep()) {
      Json row = Json::object();
      row["id"] = q->getColumn(0).getString();
      row["rule_id"] = q->getColumn(1).getString();
      row["rule_name"] = q->getColumn(2).getString();
      row["mode"] = q->getColumn(3).getString();
      row["required_group_id"] = q->getColumn(4).isNull() ? "" : q->getColumn(4).getString();
      row["required_group_name"] = text_or_null(q->getColumn(5));
      row["status"] = q->getColumn(6).getString();
      row["decided_by"] = text_or_null(q->getColumn(7));
      row["decided_by_name"] = text_or_null(q->getColumn(8));
      row["decided_at"] = text_or_null(q->getColumn(9));
      row["decision_reason"] = text_or_null(q->getColumn(10));
      row["created_at"] = q->getColumn(11).getString();
      items.push_back(std::move(row));
    }
    return Response::json(Json{{"items", std::move(items)}});
  });
}

}  // namespace morvinta::approvals
