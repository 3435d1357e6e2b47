#pragma once
#include <cstdint>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::journal {

// Runs the company's approval rules over a booking just posted, for the
// routes that do not report the outcome: a failing engine leaves the
// booking standing and the request unaffected.
void raise_approvals(storage::Pool& pool, const core::Transaction& booking, std::int64_t id);

}  // namespace morvinta::journal
