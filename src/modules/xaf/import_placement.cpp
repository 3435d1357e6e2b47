#include "modules/xaf/import_placement.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "books/booking_dates.hpp"
#include "core/api_error.hpp"
#include "core/text.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::xaf {

namespace {

using core::ApiError;

// The first and last day of the company's stored fiscal year, as text for
// messages ("none" when it has no periods).
std::string company_year_days(storage::Lease& lease, const std::string& company, std::int32_t year) {
  storage::CachedQuery q(lease,
                         "SELECT MIN(start_date), MAX(end_date) FROM fiscal_periods WHERE company_id = ?1 AND "
                         "fiscal_year = ?2 AND period_number >= 1");
  q->bind(1, company);
  q->bind(2, year);
  if (!q->executeStep() || q->getColumn(0).isNull()) return "no periods";
  return q->getColumn(0).getString() + ".." + q->getColumn(1).getString();
}

}  // namespace

// The company's fiscal calendar: a year starting in `start_month` runs to
// the month before it in the next calendar year, under the same number.
std::optional<std::pair<core::Date, core::Date>> CompanyPeriods::days(storage::Lease& lease, const std::string& company,
                                                                        std::int32_t year, std::int64_t number) {
  const auto key = std::make_pair(year, number);
  if (const auto at = known_.find(key); at != known_.end()) return at->second;
  std::optional<std::pair<core::Date, core::Date>> out;
  storage::CachedQuery q(lease,
                         "SELECT start_date, end_date FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 "
                         "AND period_number = ?3");
  q->bind(1, company);
  q->bind(2, year);
  q->bind(3, number);
  if (q->executeStep()) {
    const auto first = core::Date::try_parse(q->getColumn(0).getString());
    const auto last = core::Date::try_parse(q->getColumn(1).getString());
    if (first && last) out = std::make_pair(*first, *last);
  }
  known_.emplace(key, out);
  return out;
}

// Whether the company's period of the number in the year booked covers
// the same days as the file's period of it.
bool keeps_file_period(storage::Lease& lease, const ParsedAuditFile& file, CompanyPeriods& periods,
                       const std::string& company, std::int32_t year, std::int64_t number) {
  if (number < 1 || number > 255) return false;
  const auto fp = std::find_if(file.periods.begin(), file.periods.end(),
                               [&](const ParsedPeriod& p) { return p.number == number; });
  if (fp == file.periods.end()) return false;
  const auto own = periods.days(lease, company, year, number);
  return own && own->first == fp->start_date && own->second == fp->end_date;
}

// Where a booking of the file goes among the company's periods. A booking
// keeps the file's period where the company's period of that number in the
// year booked covers the same days as the file's period of it; any other
// is placed in the stored period that holds its date, in that period's
// fiscal year. An opening stays in the year booked.
void place_in_company_periods(storage::Lease& lease, const ParsedAuditFile& file, CompanyPeriods& periods,
                              core::Transaction& b, std::int32_t file_period, const std::string& name) {
  if (b.period_number == 0) return;
  if (keeps_file_period(lease, file, periods, b.company_id, b.fiscal_year, file_period)) {
    b.period_number = static_cast<std::uint8_t>(file_period);
    return;
  }
  const auto holding = books::stored_period_holding(lease, b.company_id, b.date);
  if (!holding || holding->period_number > 255) {
    throw ApiError::import_error(fmt::format(
        "The file's booking {} is dated {}, a day no period of the company holds: the file's fiscal year {} runs "
        "{}..{}, the company's fiscal year {} {}. Make the company's periods of that day (POST /api/v1/periods) "
        "and import the file again",
        name, b.date.to_string(), file.header.fiscal_year, core::excerpt(file.header.start_date),
        core::excerpt(file.header.end_date), b.fiscal_year, company_year_days(lease, b.company_id, b.fiscal_year)));
  }
  b.fiscal_year = holding->fiscal_year;
  b.period_number = static_cast<std::uint8_t>(holding->period_number);
}

// An opening that goes to a company year beginning before it would count
// again what that year holds before the opening's day: refused, naming
// both years.
void refuse_opening_inside_a_year(storage::Lease& lease, const ParsedAuditFile& file, const core::Transaction& b,
                                  const std::set<std::int64_t>& replaced) {
  storage::CachedQuery q(lease,
                         "SELECT id FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 AND "
                         "period_number <> 0 AND date < ?3");
  q->bind(1, b.company_id);
  q->bind(2, b.fiscal_year);
  q->bind(3, b.date.to_string());
  while (q->executeStep()) {
    if (replaced.count(q->getColumn(0).getInt64()) != 0) continue;
    throw ApiError::import_error(fmt::format(
        "The file's fiscal year {} begins {}, within the company's fiscal year {} ({}), which holds bookings "
        "dated before that day: the file's opening balance would count them again. Import the file into a company "
        "whose fiscal year begins on that day",
        file.header.fiscal_year, b.date.to_string(), b.fiscal_year,
        company_year_days(lease, b.company_id, b.fiscal_year)));
  }
}

}  // namespace morvinta::xaf
