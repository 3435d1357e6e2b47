#include "storage-sqlite/request_audit.hpp"

#include <optional>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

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

namespace {

bool transaction_gone(Lease& lease) { return sqlite3_get_autocommit(lease.db().getHandle()) != 0; }

// One row in a savepoint of the caller's transaction: a row the table
// refuses is undone alone, and the change goes on. When the whole
// transaction has ended (a trigger's RAISE(ROLLBACK), an I/O error), the
// change is gone with it and nothing may be committed after it (a
// savepoint would begin a transaction of its own): thrown.
bool append_in_savepoint(Lease& lease, const AuditRow& row) {
  if (transaction_gone(lease)) throw SQLite::Exception("the transaction was rolled back as a whole", SQLITE_ABORT);
  try {
    Savepoint step(lease, "request_audit");
    append_audit_log_in(lease, row.company_id, row.user_id, row.action, row.entity_type, row.entity_id, row.details);
    step.release();
    return true;
  } catch (const std::exception& e) {
    if (transaction_gone(lease)) throw;
    // Recording never fails the change.
    core::log::debugf("morvinta::audit", "audit row {} for company {} not written with its change: {}", row.action,
                      row.company_id, e.what());
    return false;
  }
}

}  // namespace

bool append_change_audit(Lease& lease, const AuditRow& row) { return append_in_savepoint(lease, row); }

bool describe_request_change(std::function<std::optional<AuditRow>(Lease&)> row) {
  RequestAudit* scope = t_request_audit;
  if (scope == nullptr) return false;
  scope->change_ = std::move(row);
  scope->change_state_ = RequestAudit::State::Pending;
  scope->change_connection_ = nullptr;
  return true;
}

bool end_request_change() {
  RequestAudit* scope = t_request_audit;
  if (scope == nullptr || !scope->change_) return false;
  const bool written = scope->change_state_ == RequestAudit::State::Written;
  scope->change_ = nullptr;
  scope->change_state_ = RequestAudit::State::Pending;
  scope->change_connection_ = nullptr;
  return written;
}

bool append_request_audit(Lease& lease) {
  RequestAudit* scope = t_request_audit;
  if (scope == nullptr) return false;
  bool written = false;
  if (scope->state_ == RequestAudit::State::Pending) {
    AuditRow row = scope->row_;
    row.user_id = audit_actor(lease, scope->session_id_);
    // A row not written here is written on its own before the answer, if
    // at all.
    if (append_in_savepoint(lease, row)) {
      scope->state_ = RequestAudit::State::InTransaction;
      scope->connection_ = &lease.connection();
      written = true;
    }
  }
  if (scope->change_ && scope->change_state_ == RequestAudit::State::Pending) {
    std::optional<AuditRow> change;  // none: nothing to show yet
    try {
      change = scope->change_(lease);
    } catch (const std::exception& e) {
      core::log::debugf("morvinta::audit", "the audit row of a change could not be made: {}", e.what());
    }
    if (change && append_in_savepoint(lease, *change)) {
      scope->change_state_ = RequestAudit::State::InTransaction;
      scope->change_connection_ = &lease.connection();
    }
  }
  return written;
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
  if (scope == nullptr) return;
  if (scope->state_ == RequestAudit::State::InTransaction && scope->connection_ == conn) {
    scope->state_ = committed ? RequestAudit::State::Written : RequestAudit::State::Pending;
    scope->connection_ = nullptr;
  }
  if (scope->change_state_ == RequestAudit::State::InTransaction && scope->change_connection_ == conn) {
    scope->change_state_ = committed ? RequestAudit::State::Written : RequestAudit::State::Pending;
    scope->change_connection_ = nullptr;
  }
}

}  // namespace morvinta::storage
