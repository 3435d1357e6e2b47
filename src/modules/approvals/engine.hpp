#pragma once
// The approval engine and the entity-change gate, as the books call them
// through the hooks of books/approval_hooks.hpp (installed by
// install_approval_hooks at start-up). Both write inside the caller's write
// transaction, so a booking or change is never seen before the rules held
// it, and a failure refuses it; the approvers' mails follow the commit.
#include <cstdint>
#include <optional>
#include <string>

#include "books/approval_hooks.hpp"
#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::approvals {

// Matches the enabled rules against a booking just stored under `id`:
// one pending request per match, is_posted 0 when a hard rule matched.
// With `reevaluate` the booking's pending and rejected requests are cancelled first and its
// posted flag follows the new outcome. REQUIRES: inside the write
// transaction on `conn`. Throws the database error.
books::BookingApproval evaluate_transaction_approvals(storage::Pool& pool, storage::Lease& conn,
                                                      const core::Transaction& booking, std::int64_t id,
                                                      const std::optional<std::string>& requested_by, bool reevaluate);

// Records a master-data change that entity-change rules match (a pending
// change with one request per rule) and holds it when a hard rule matched.
// REQUIRES: inside the write transaction on `conn`. Throws the database error.
books::GateDecision gate_entity_change(storage::Pool& pool, storage::Lease& conn, const books::EntityChange& change);

// Puts the two above behind the books' hooks.
void install_approval_hooks();

}  // namespace morvinta::approvals
