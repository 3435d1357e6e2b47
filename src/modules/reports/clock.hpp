#pragma once
// The one clock of the reports: the standard reports read the local date,
// the liquidity reports, the missing bookings and the report builder the UTC
// date, all from the same instant, which tests fix.
#include "core/dates.hpp"

namespace morvinta::reports {

struct ReportClock {
  core::Timestamp now = core::now();

  core::Date local_today() const { return core::local_date(now); }
  core::Date utc_today() const { return core::utc_date(now); }
  std::int32_t local_year() const { return local_today().year(); }
  std::int32_t utc_year() const { return utc_today().year(); }
};

}  // namespace morvinta::reports
