#pragma once
// The year-end correction bookings: the inventory brought to its counted
// balance (or moved by a given amount) against cost of sales, and a
// stakeholder's opening capital brought to its target in the opening
// journal. Each measures and posts in one write transaction through the
// journal service's posting, so a rerun or a parallel twin of a target
// correction finds the first booking and answers "no-op".
#include <nlohmann/json.hpp>

#include "modules/annual_report/report_records.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::annual_report {

// REQUIRES: the caller may act on `company` and holds "booking.create" there.
nlohmann::ordered_json book_inventory_correction(storage::Pool& pool, const std::string& company,
                                                 const BookVoorraadMutationBody& body);
nlohmann::ordered_json book_opening_capital_correction(storage::Pool& pool, const std::string& company,
                                                       const BookCorrectionBody& body);

}  // namespace morvinta::annual_report
