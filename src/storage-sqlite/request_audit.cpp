#include "storage-sqlite/request_audit.hpp"

#include "core/log.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::storage {

namespace {

// The request scope of this thread, if any.
thread_local RequestAudit* t_request_audit = nullptr;

}  // namespace

std::string audit_actor(Lease& lease, std::string_view session_id) {
  if (session_id.empty()) return "api-or-anon";
  try {
    CachedQuery q(lease, "SELECT user_id FROM sessions WHERE id = ?1");
    q->bind(1, std::string(session_id));
    return q->executeStep() ? q->getColumn(0).getString() : "unknown";
  } catch (const std::exception&) {
    return "unknown";
  }
}

RequestAudit::RequestAudit(AuditRow row, std::string session_id)
    : row_(std::move(row)), session_id_(std::move(session_id)), previous_(t_request_audit) {
  t_request_audit = this;
}

RequestAudit::~RequestAudit() { t_request_audit = previous_; }

bool append_request_audit(Lease& lease) {
  RequestAudit* scope = t_request_audit;
  if (scope == nullptr || scope->state_ != RequestAudit::State::Pending) return false;
  const AuditRow& row = scope->row_;
  try {
    Savepoint step(lease, "request_audit");  // undone alone when the insert fails
    append_audit_log_in(lease, row.company_id, audit_actor(lease, scope->session_id_), row.action, row.entity_type,
                        row.entity_id, row.details);
    step.release();
  } catch (const std::exception& e) {
    // Recording never fails the change; the row is written on its own
    // before the answer, if at all.
    core::log::debugf("morvinta::audit", "audit row for company {} not written with its change: {}", row.company_id,
                      e.what());
    return false;
  }
  scope->state_ = RequestAudit::State::InTransaction;
  scope->connection_ = &lease.connection();
  return true;
}

bool store_request_audit(Pool& pool) {
  RequestAudit* scope = t_request_audit;
  if (scope == nullptr || scope->state_ != RequestAudit::State::Pending) return false;
  // Rows of requests answered at the same time share one commit.
  pool.write_grouped([](Lease&) {});  // takes the row in
  return scope->written();
}

void discard_request_audit() noexcept {
  if (RequestAudit* scope = t_request_audit; scope != nullptr && scope->state_ == RequestAudit::State::Pending) {
    scope->state_ = RequestAudit::State::Discarded;
  }
}

void file_request_audit_under(const std::string& company) {
  if (RequestAudit* scope = t_request_audit; scope != nullptr && scope->state_ == RequestAudit::State::Pending) {
    scope->row_.company_id = company;
  }
}

void request_audit_ended(const Connection* conn, bool committed) noexcept {
  RequestAudit* scope = t_request_audit;
  if (scope == nullptr || scope->state_ != RequestAudit::State::InTransaction || scope->connection_ != conn) return;
  scope->state_ = committed ? RequestAudit::State::Written : RequestAudit::State::Pending;
  scope->connection_ = nullptr;
}

}  // namespace morvinta::storage
