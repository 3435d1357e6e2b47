#pragma once
// Where an imported audit file's bookings land among the company's fiscal
// periods. A booking keeps the file's period where the company's period of
// that number, in the year it is booked in, covers the same days as the
// file's period of it (the file's <periods> says which); any other goes to
// the company's stored period that holds its date. A file's year of
// another shape than the company's thus lands every booking in a period of
// the company that holds its date.
// REQUIRES: the lease inside the import's write transaction.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/bookkeeping.hpp"
#include "core/dates.hpp"
#include "modules/xaf/audit_file.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::xaf {

// The company's fiscal calendar: a year starting in `start_month` runs to
// the month before it in the next calendar year, under the same number.
inline std::int32_t fiscal_year_of(const core::Date& date, unsigned start_month) {
  return static_cast<unsigned>(date.month()) >= start_month ? date.year() : date.year() - 1;
}

// The company's periods by their days, each looked up once. Not shared
// between threads.
class CompanyPeriods {
 public:
  std::optional<std::pair<core::Date, core::Date>> days(storage::Lease& lease, const std::string& company,
                                                        std::int32_t year, std::int64_t number);

 private:
  std::map<std::pair<std::int32_t, std::int64_t>, std::optional<std::pair<core::Date, core::Date>>> known_;
};

// Whether the company's period of the number in `year` covers the same days
// as the file's period of it.
bool keeps_file_period(storage::Lease& lease, const ParsedAuditFile& file, CompanyPeriods& periods,
                       const std::string& company, std::int32_t year, std::int64_t number);

// Gives `b` (booked in the file's year) its place: the file's period where
// the company's covers the same days, else the stored period that holds its
// date. Import refusal naming the booking (`name`) and both years when no
// stored period holds it. An opening (period 0) stays as it is.
void place_in_company_periods(storage::Lease& lease, const ParsedAuditFile& file, CompanyPeriods& periods,
                              core::Transaction& b, std::int32_t file_period, const std::string& name);

// An opening dated `b.date` in company year `b.fiscal_year` would count
// again what that year holds before that day: Import refusal naming both
// years when the year holds such a booking (those in `replaced` aside).
void refuse_opening_inside_a_year(storage::Lease& lease, const ParsedAuditFile& file, const core::Transaction& b,
                                  const std::set<std::int64_t>& replaced);

}  // namespace morvinta::xaf
