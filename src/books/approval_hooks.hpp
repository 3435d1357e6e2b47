#pragma once
// Where the books meet the approval rules. Bookings and master-data changes
// are held for approval by the approvals module, which itself uses the
// ledger, relation and journal rules; so the books only offer these hooks
// and the server installs the module's functions at start-up. Without an
// installed hook nothing is held (the state of a bare test of the books).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// The approval outcome of one booking: the requests raised and whether a
// hard rule holds it out of the books.
struct ApprovalResult {
  std::uint32_t count = 0;
  bool hard_locked = false;
  friend bool operator==(const ApprovalResult&, const ApprovalResult&) = default;
};

// Work for after the commit (the approvers' mails); never throws.
using AfterCommit = std::function<void()>;

struct BookingApproval {
  ApprovalResult result;
  AfterCommit after_commit;
};

// REQUIRES: runs inside the write transaction on `conn` that stored (or
// rewrote) the booking under `id`. Throws to refuse the whole write.
// `reevaluate`: the booking was rewritten; its open requests are cancelled
// first and its posted flag follows the new outcome.
using BookingEvaluator = std::function<BookingApproval(storage::Pool& pool, storage::Lease& conn, const core::Transaction& booking,
                                                       std::int64_t id, const std::optional<std::string>& requested_by,
                                                       bool reevaluate)>;

// A master-data change as the gate sees it: the payload is the compact JSON
// from which an approver's decision carries the change out later.
struct EntityChange {
  std::string company_id;
  std::string entity_type;  // "ledger_account", "relation", "journal", "company"
  std::string operation;    // "create", "update", "delete"
  std::optional<std::string> entity_id;
  std::string payload;
  std::optional<std::string> requested_by;
};

struct GateDecision {
  std::optional<std::string> held;  // the pending change's id when a hard rule holds the change
  AfterCommit after_commit;
};

// REQUIRES: runs inside the caller's write transaction on `conn`. Throws
// to refuse the change (the caller's transaction rolls back).
using EntityGate = std::function<GateDecision(storage::Pool& pool, storage::Lease& conn, const EntityChange& change)>;

// Installed once at start-up, before the server takes requests.
void install_approval_hooks(BookingEvaluator evaluator, EntityGate gate);

// The installed evaluator, or no requests when none is installed.
BookingApproval evaluate_booking_approvals(storage::Pool& pool, storage::Lease& conn, const core::Transaction& booking, std::int64_t id,
                                           const std::optional<std::string>& requested_by, bool reevaluate);

// The change through the gate: in one IMMEDIATE write transaction the gate
// decides and, unless it holds the change, `apply` carries it out on the
// same connection; the mails follow the commit. Returns the pending change's
// id when the change is held. A failing gate refuses the change: nothing is
// written.
std::optional<std::string> gated_change(storage::Pool& pool, const EntityChange& change,
                                        const std::function<void(storage::Lease&)>& apply);

}  // namespace morvinta::books
