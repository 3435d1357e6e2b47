#pragma once
// The margin scheme's month totals recomputed from the goods register for
// a bulk edit: every month a good was bought or sold in, and every stored
// month within the filter, so a month whose goods are gone returns to zero.
// VAT on the margin is margin × 21 / 121, unrounded.
#include <cstdint>

#include "modules/bulk/records.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::bulk {

// Recomputes on `conn` (REQUIRES: the caller's write transaction) and
// returns the number of months written. Throws the database error.
std::int64_t recompute_margin_totals(storage::Lease& conn, const std::string& company_id, const BulkFilter& filter);

// The goods the filter's dates reach (bought or sold in them).
std::int64_t count_margin_goods(storage::Lease& conn, const std::string& company_id, const BulkFilter& filter);

}  // namespace morvinta::bulk
