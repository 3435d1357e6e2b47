#pragma once
// The audit row of a changing request, written by the request's own write
// transaction, so that a change and its row are stored together or not at
// all.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// The acting user of a recorded request: the user of the session, "unknown"
// when no session has that id (or it cannot be read), "api-or-anon" for an
// empty session id.
std::string audit_actor(Lease& lease, std::string_view session_id);

// The audit row of the changing request served on this thread, while it is
// served. The request's write transaction takes it in (append_request_audit;
// the pool's grouped writes do so for every booking); what a request
// changes otherwise gets its row before the answer (store_request_audit). Scopes do not nest; one
// per thread. Not to be shared between threads.
class RequestAudit {
 public:
  // `row.user_id` and `row.timestamp` are left unset: the actor comes from
  // `session_id` (audit_actor), the time from the clock, when the row is
  // written.
  RequestAudit(AuditRow row, std::string session_id);
  ~RequestAudit();
  RequestAudit(const RequestAudit&) = delete;
  RequestAudit& operator=(const RequestAudit&) = delete;

  const AuditRow& row() const { return row_; }
  const std::string& session_id() const { return session_id_; }
  // Stored by a transaction that committed.
  bool written() const { return state_ == State::Written; }
  // The request stored nothing after all (discard_request_audit).
  bool discarded() const { return state_ == State::Discarded; }

 private:
  friend bool append_request_audit(Lease& lease);
  friend bool describe_request_change(std::function<std::optional<AuditRow>(Lease&)> row);
  friend bool end_request_change();
  friend bool store_request_audit(Pool& pool);
  friend void discard_request_audit() noexcept;
  friend void file_request_audit_under(const std::string& company);
  friend void request_audit_ended(const Connection* conn, bool committed) noexcept;
  enum class State { Pending, InTransaction, Written, Discarded };
  AuditRow row_;
  std::string session_id_;
  State state_ = State::Pending;
  const Connection* connection_ = nullptr;  // whose open transaction holds the row
  // The row of the change itself (describe_request_change), kept apart: it
  // is stored once whether or not the request's row could be.
  std::function<std::optional<AuditRow>(Lease&)> change_;
  State change_state_ = State::Pending;
  const Connection* change_connection_ = nullptr;
  RequestAudit* previous_;
};

// Writes the audit row of the request served on this thread, when it has
// one not written yet, into the caller's write transaction on `lease`,
// chained, in a savepoint of its own: a row that cannot be written (an
// unknown company) is left out and the caller's write goes on. The row
// counts as stored once that transaction commits; a rollback hands it back.
// The row of the request's change (describe_request_change), when one is
// described and not written yet, goes beside it the same way. Throws,
// like append_change_audit, when the transaction has ended as a whole.
// Called after the change, at the transaction's outer level or in a
// savepoint that is released. Returns whether the request's row was
// written.
// REQUIRES: `lease` holds the write lock (a transaction begun IMMEDIATE, or
// the pool's writing connection in its transaction).
bool append_request_audit(Lease& lease);

// Writes `row`, a row of a change itself (a document stored, a purge
// begun) rather than of the request, into the caller's write transaction on
// `lease` the way append_request_audit writes the request's row: chained,
// stamped now, in a savepoint of its own, left out (and logged) when the
// table refuses it. So the change and its row are stored together or not
// at all. Returns whether it was written; throws when the caller's
// transaction has ended as a whole (both then fail).
// REQUIRES: as append_request_audit.
bool append_change_audit(Lease& lease, const AuditRow& row);

// The change of the request served on this thread stands only from a
// transaction that another layer runs (the last of a long write), which
// takes in the request's row: `row` is called in that transaction, after
// the change, and the row it makes written beside the request's (as
// append_change_audit does), so that it reads what that transaction
// leaves; none while the change has nothing to show yet (the row waits
// for a later transaction). One per request; a second replaces the first. Returns false,
// keeping nothing, without a request scope on this thread: the caller
// then writes its row itself.
bool describe_request_change(std::function<std::optional<AuditRow>(Lease&)> row);
// Ends the description (its function is let go of, and no later
// transaction writes its row): whether its row was stored by a committed
// transaction.
bool end_request_change();

// Writes the audit row of the request served on this thread, when it has
// one not written yet, in a short write of its own on the pool's writing
// connection (Pool::write_grouped: the rows of requests answered at the
// same time share one commit): for a change that was not made in a
// WriteTransaction (a single statement committing alone). The wait for the
// writing connection and for the write lock share one deadline. Returns
// whether the row was written (not when its company is unknown); throws the
// database error when the transaction fails.
// REQUIRES: the calling thread holds no write transaction.
bool store_request_audit(Pool& pool);

// The request served on this thread changed nothing (a warning answered
// without storing): no audit row is written for it. Without a scope,
// nothing happens.
void discard_request_audit() noexcept;

// The request served on this thread acts on `company` after all (its body's
// record named it in the array form, which the row could not read when it
// was made): the row, while not yet written, is filed under it. Without a
// scope, nothing happens.
void file_request_audit_under(const std::string& company);

// For the pool: the transaction on `conn` that the calling thread ended
// (or waited for, in a group) committed or rolled back; the request row it
// held is stored, or pending again. `conn` is only compared.
void request_audit_ended(const Connection* conn, bool committed) noexcept;

}  // namespace morvinta::storage
