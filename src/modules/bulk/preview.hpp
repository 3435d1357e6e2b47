#pragma once
// What a bulk edit would reach, shown before it runs: the same selection
// the apply changes, with the action's caveats.
#include <nlohmann/json.hpp>

#include "modules/bulk/records.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::bulk {

// {"transaction_count", "line_count", "closed_period_count", "sample" (at
// most 50 lines, newest first), "warnings"}. Validation for a move without
// an account filter, and for a VAT-code change the apply's refusal of its
// codes and target accounts. Reads only.
nlohmann::ordered_json preview_bulk(storage::Pool& pool, const std::string& company_id, const BulkRequest& request);

}  // namespace morvinta::bulk
