/*
 * Gathers the warnings about a booking already stored, in a fixed order: the findings of the
 * booking checks, then unexplained VAT, then a date in another period. All database reads come
 * first, under one lease, and the list is then completed in memory from their results.
 */
#include "modules/journal/booking_warnings.hpp"

#include <tuple>

#include "books/booking_dates.hpp"
#include "books/vat_rounding.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::journal {

std::vector<checks::Warning> stored_booking_warnings(storage::Pool& pool, const core::Transaction& booking,
                                                     std::int64_t id) {
  // One lease for every read: the checks, then the VAT and the date.
  auto [warnings, gap, other] = storage::with_storage_errors([&] {
    // The lease goes out of scope with the lambda, so it is not held while the warnings are put
    // together.
    auto lease = pool.acquire();
    auto found = checks::run_booking_checks(lease, booking.company_id, id, booking);
    return std::make_tuple(std::move(found), books::unexplained_vat(lease, booking),
                           books::booking_date_warning(lease, booking));
  });
  if (gap) {
    // The amounts go out as decimal text, which keeps every digit where a JSON number might not.
    warnings.push_back({"vat_rounding", checks::Severity::Warning, "warning.booking.vat_not_at_rate",
                        {{"vat", gap->vat.to_string()}, {"taxable", gap->taxable.to_string()}, {"rate", gap->rates}}});
  }
  if (other) {
    // The period named with its days, and the one holding the date (null
    // for a day no period holds).
    nlohmann::ordered_json params{{"date", other->date},
                                  {"fiscal_year", other->fiscal_year},
                                  {"period_number", other->period_number},
                                  {"date_fiscal_year", nullptr},
                                  {"date_period_number", nullptr},
                                  {"period_start", other->period_first},
                                  {"period_end", other->period_last}};
    // When no period holds the date, the two nulls set above stay, so the keys are present either
    // way.
    if (other->date_period) {
      params["date_fiscal_year"] = other->date_period->fiscal_year;
      params["date_period_number"] = other->date_period->period_number;
    }
    warnings.push_back({"booking_date", checks::Severity::Warning, "warning.booking.date_in_other_period",
                        std::move(params)});
  }
  return warnings;
}

}  // namespace morvinta::journal
