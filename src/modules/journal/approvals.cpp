#include "modules/journal/approvals.hpp"

#include "modules/approvals/engine.hpp"

namespace morvinta::journal {

void raise_approvals(storage::Pool& pool, const core::Transaction& booking, std::int64_t id) {
  try {
    approvals::evaluate_transaction_approvals(pool, booking.company_id, id, booking);
  } catch (const approvals::EngineError&) {
    // The approvals subsystem reports its own failures.
  }
}

}  // namespace morvinta::journal
