/*
 * Keeps the installed approval functions in one process-wide slot and passes bookings and
 * master-data changes through them. A booking is evaluated inside the caller's transaction, while
 * a change gets its own, in which the gate's decision and the write commit together.
 */
#include "books/approval_hooks.hpp"

#include <SQLiteCpp/Transaction.h>

#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::books {

namespace {

// Written once at start-up before any request thread exists, read after.
struct Hooks {
  BookingEvaluator evaluator;
  EntityGate gate;
};
Hooks& hooks() {
  static Hooks installed;
  return installed;
}

}  // namespace

void install_approval_hooks(BookingEvaluator evaluator, EntityGate gate) {
  hooks() = Hooks{std::move(evaluator), std::move(gate)};
}

BookingApproval evaluate_booking_approvals(storage::Pool& pool, storage::Lease& conn, const core::Transaction& booking, std::int64_t id,
                                           const std::optional<std::string>& requested_by, bool reevaluate) {
  if (!hooks().evaluator) return {};
  return hooks().evaluator(pool, conn, booking, id, requested_by, reevaluate);
}

std::optional<std::string> gated_change(storage::Pool& pool, const EntityChange& change,
                                        const std::function<void(storage::Lease&)>& apply) {
  GateDecision decision;
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    if (hooks().gate) decision = hooks().gate(pool, lease, change);
    // A held change skips only `apply`: the commit below still runs, so what the gate wrote on
    // this lease is kept.
    if (!decision.held) apply(lease);
    tx.commit();
  });
  // By now the lambda has ended, so neither the transaction nor the lease is held while this runs.
  if (decision.after_commit) decision.after_commit();
  return decision.held;
}

}  // namespace morvinta::books
