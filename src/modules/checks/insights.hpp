#pragma once
// The insights the start page and the anomaly review read: anomalies of
// the quarters not yet filed, the action items and the recap counts. No
// HTTP types: the routes and the benchmarks call these.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::checks {

// One booking with the anomalies left after dismissals, as listed:
// {"transaction_id", "date", "description", "journal_id", "anomalies"}.
// Sorted by date text, then id, both descending. Lines of fiscal years from
// `today`'s year minus 4 take part. Throws ApiError Storage.
std::vector<nlohmann::ordered_json> collect_anomaly_items(storage::Pool& pool, std::string_view company_id,
                                                          const core::Date& today);

// The start page's list {"items", "total"} on `today`; never fails (a
// failing read leaves its item out).
nlohmann::ordered_json list_action_items(storage::Pool& pool, std::string_view company_id, const core::Date& today);

}  // namespace morvinta::checks
