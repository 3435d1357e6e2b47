#pragma once
// Gaps in the bookkeeping of a year: bank, cash, purchase and sales journals
// without any posted booking, and the completed months without one of the
// others. A month is a period of the year: its stored period's days, else
// the month of the year's twelve from the start month that its number names.
// REQUIRES: the lease is inside the report's one read transaction.
#include <cstdint>
#include <string>

#include "core/dates.hpp"
#include "modules/reports/ledger_reports.hpp"

namespace morvinta::reports {

Json missing_bookings(storage::Lease& lease, const std::string& company, std::int32_t year, core::Date utc_today);

}  // namespace morvinta::reports
