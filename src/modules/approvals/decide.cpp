// The decision on an approval request. Check, decision, posting of a held
// booking and carrying out of a held change form one IMMEDIATE write
// transaction, so two decisions cannot both pass the pending test and a
// change is carried out at most once.
#include <SQLiteCpp/Transaction.h>

#include "books/posting.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/log.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/approvals/apply.hpp"
#include "modules/approvals/handlers.hpp"
#include "modules/approvals/records.hpp"
#include "storage-sqlite/purge.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::approvals {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

struct StoredRequest {
  std::int64_t transaction_id = 0;
  std::optional<std::string> pending_change_id;
  std::string mode;
  std::string required_group_id;
  std::string status;
  std::optional<std::string> requested_by;
};

std::optional<std::string> optional_text(SQLite::Column column) {
  if (column.isNull()) return std::nullopt;
  return column.getString();
}

std::optional<StoredRequest> read_request(storage::Lease& conn, const std::string& company, const std::string& id) {
  storage::CachedQuery q(conn,
                         "SELECT transaction_id, pending_change_id, mode, required_group_id, status, requested_by "
                         "FROM approval_requests WHERE company_id = ?1 AND id = ?2");
  q->bind(1, company);
  q->bind(2, id);
  if (!q->executeStep()) return std::nullopt;
  return StoredRequest{q->getColumn(0).getInt64(), optional_text(q->getColumn(1)), q->getColumn(2).getString(),
                       optional_text(q->getColumn(3)).value_or(""), q->getColumn(4).getString(),
                       optional_text(q->getColumn(5))};
}

bool is_member(storage::Lease& conn, const std::string& company, const std::string& user, const std::string& group) {
  storage::CachedQuery q(conn, "SELECT 1 FROM user_groups WHERE company_id = ?1 AND user_id = ?2 AND group_id = ?3");
  q->bind(1, company);
  q->bind(2, user);
  q->bind(3, group);
  return q->executeStep();
}

std::int64_t count(storage::Lease& conn, const std::string& sql, const std::string& company, const std::string& key) {
  storage::CachedQuery q(conn, sql);
  q->bind(1, company);
  q->bind(2, key);
  return q->executeStep() ? q->getColumn(0).getInt64() : 0;
}

// A held booking goes into the books once none of its hard requests is
// pending or rejected, and only while its periods are open.
void post_when_released(storage::Lease& conn, const std::string& company, std::int64_t transaction_id) {
  storage::CachedQuery held(conn,
                            "SELECT COUNT(*) FROM approval_requests WHERE company_id = ?1 AND transaction_id = ?2 "
                            "AND pending_change_id IS NULL AND mode = 'hard' AND status IN ('pending', 'rejected')");
  held->bind(1, company);
  held->bind(2, transaction_id);
  if (held->executeStep() && held->getColumn(0).getInt64() > 0) return;
  const auto booking = storage::get_transaction(conn, company, transaction_id);
  if (!booking) return;
  journal::refuse_closed_booking_periods(conn, *booking);
  storage::CachedQuery q(conn, "UPDATE transactions SET is_posted = 1 WHERE company_id = ?1 AND id = ?2");
  q->bind(1, company);
  q->bind(2, transaction_id);
  q->exec();
}

void close_change(storage::Lease& conn, const std::string& company, const std::string& change_id,
                  std::string_view status, const std::string& user, const std::optional<std::string>& reason) {
  storage::CachedQuery q(conn,
                         "UPDATE pending_changes SET status = ?1, decided_at = datetime('now'), decided_by = ?2, "
                         "decision_reason = ?3 WHERE company_id = ?4 AND id = ?5");
  q->bind(1, std::string(status));
  q->bind(2, user);
  storage::bind_optional(*q, 3, reason);
  q->bind(4, company);
  q->bind(5, change_id);
  q->exec();
}

struct ChangeOutcome {
  std::string status;
  std::optional<std::string> error;
  // A company's deletion applied: its purge, to finish after the commit.
  std::optional<storage::UnfinishedWrite> purge;
};

// The held change after this decision: carried out when an approval leaves
// none of its requests pending, rejected at the first rejection. A refused
// carrying out is rolled back to its savepoint and rejects the change.
ChangeOutcome settle_change(storage::Lease& conn, const std::string& company, const std::string& change_id,
                            bool approved, const std::string& user, const std::optional<std::string>& reason) {
  storage::CachedQuery q(conn,
                         "SELECT entity_type, operation, entity_id, payload_json, status FROM pending_changes "
                         "WHERE company_id = ?1 AND id = ?2");
  q->bind(1, company);
  q->bind(2, change_id);
  if (!q->executeStep()) return {"", std::nullopt, std::nullopt};
  const std::string entity_type = q->getColumn(0).getString();
  const std::string operation = q->getColumn(1).getString();
  const auto entity_id = optional_text(q->getColumn(2));
  const std::string payload = q->getColumn(3).getString();
  const std::string status = q->getColumn(4).getString();
  q->reset();
  if (status != "pending") return {status, std::nullopt, std::nullopt};
  if (!approved) {
    close_change(conn, company, change_id, "rejected", user, reason);
    return {"rejected", std::nullopt, std::nullopt};
  }
  if (count(conn,
            "SELECT COUNT(*) FROM approval_requests WHERE company_id = ?1 AND pending_change_id = ?2 "
            "AND status = 'pending'",
            company, change_id) > 0) {
    return {"pending", std::nullopt, std::nullopt};
  }
  conn->exec("SAVEPOINT apply_change");
  std::optional<storage::UnfinishedWrite> purge;
  const auto failure = apply_pending_change(conn, company, entity_type, operation, payload, entity_id, purge);
  if (failure) {
    conn->exec("ROLLBACK TO apply_change");
    conn->exec("RELEASE apply_change");
    close_change(conn, company, change_id, "rejected", user, failure);
    return {"rejected", failure, std::nullopt};
  }
  conn->exec("RELEASE apply_change");
  close_change(conn, company, change_id, "applied", user, std::nullopt);
  return {"applied", std::nullopt, std::move(purge)};
}

}  // namespace

Response decide_approval(RequestContext& ctx) {
  const auto query = ctx.query<CompanyQuery>();
  const auto body = ctx.body<DecidePayload>();
  const std::string company = body.company_id ? *body.company_id : query_company(ctx);
  (void)query;
  if (body.decision != "approve" && body.decision != "reject") {
    throw ApiError::validation("error.approval.decision_invalid");
  }
  const bool approved = body.decision == "approve";
  const std::string new_status = approved ? "approved" : "rejected";
  auto& pool = *ctx.app().pool;
  // The decider signs in with a session: an API key cannot approve.
  const std::string user = session_user_id(pool, ctx.request.headers).value_or("");

  Json out = Json::object();
  bool change_missing = false;
  std::string change_id;
  std::optional<storage::UnfinishedWrite> purge;
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    const auto request = read_request(lease, company, body.id);
    if (!request) throw ApiError::not_found("ApprovalRequest", body.id);
    if (request->status != "pending") throw ApiError::validation("error.approval.already_decided");
    if (request->required_group_id.empty() || user.empty() ||
        !is_member(lease, company, user, request->required_group_id)) {
      throw ApiError::validation("error.approval.group_mismatch");
    }
    if (request->requested_by && *request->requested_by == user) {
      throw ApiError::validation("error.approval.own_request");
    }
    // Read in the transaction, through its connection: the write lock is
    // held, and no other connection is waited for while it is.
    if (!is_installation_admin(lease, user) && !has_permission(lease, company, user, "booking.approve")) {
      throw ApiError::validation("error.permission_denied");
    }
    {
      storage::CachedQuery q(lease,
                             "UPDATE approval_requests SET status = ?1, decided_by = ?2, decided_at = ?3, "
                             "decision_reason = ?4 WHERE company_id = ?5 AND id = ?6 AND status = 'pending'");
      q->bind(1, new_status);
      q->bind(2, user);
      q->bind(3, core::format_rfc3339_utc(core::now()));
      storage::bind_optional(*q, 4, body.reason);
      q->bind(5, company);
      q->bind(6, body.id);
      if (q->exec() == 0) throw ApiError::validation("error.approval.already_decided");
    }
    out["status"] = new_status;
    if (!request->pending_change_id) {
      if (approved && request->mode == "hard") post_when_released(lease, company, request->transaction_id);
    } else {
      change_id = *request->pending_change_id;
      const auto change = settle_change(lease, company, change_id, approved, user, body.reason);
      if (change.status.empty()) {
        change_missing = true;
      } else {
        out["change_status"] = change.status;
        if (change.error) out["change_error"] = *change.error;
        purge = change.purge;
      }
    }
    tx.commit();
  });
  if (purge) {
    // The decision and the purge's start stand together: a purge that fails
    // part-way stays recorded, its company closed, and the next start
    // finishes it.
    try {
      storage::finish_company_purge(pool, *purge);
    } catch (const ApiError& e) {
      core::log::errorf("morvinta::approvals", "The purge of company {} stopped part-way and is finished at the next "
                        "start: {}", purge->company_id, e.display());
    }
  }
  // The decision stands; the change it was about is gone.
  if (change_missing) throw ApiError::not_found("PendingChange", change_id);
  return Response::json(out);
}

}  // namespace morvinta::approvals
