#pragma once
// The monthly profit-and-loss mail: its figures, its text (also used for the
// mail sent when a period closes) and its sending. No HTTP types.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "modules/mail/outcome.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::mail {

struct MonthlyPlLine {
  std::string account_id;
  std::string description;
  core::Decimal amount;  // always above zero
};

struct MonthlyPlReport {
  std::string company_id;
  std::vector<MonthlyPlLine> revenue_lines;  // net credit, ascending by account id
  std::vector<MonthlyPlLine> cost_lines;     // net debit, ascending by account id
  core::Decimal total_revenue;
  core::Decimal total_costs;
  core::Decimal result;  // revenue minus costs
  std::int32_t year = 0;   // the fiscal year
  std::uint8_t month = 0;  // its period number
  // The calendar month the period holds (its first day's) and that month's
  // year; 0: the month of the period's number in `year`, for a year whose
  // periods are not stored.
  std::int32_t named_year = 0;
  unsigned named_month = 0;
};

// Subject and plain-text body. Pure: no database, setting or network.
std::pair<std::string, std::string> format_monthly_pl_email(std::string_view company_name,
                                                            const MonthlyPlReport& report);

// The profit and loss of the bookings of fiscal period `month` of `year`
// (named by the month the stored period holds),
// posted or not, per ledger account (byte order of the ids); bookings of
// Opening journals and the year's closing booking are left out, a foreign
// line counts with its base-currency amount. Throws ApiError::Storage.
MonthlyPlReport monthly_pl_report(storage::Pool& pool, std::string_view company_id, std::int32_t year,
                                  std::uint8_t month);

// Mails the month's report to `to`, else (absent or empty) to the company's
// accountant_email. `month` is a period of the year: 1 up to its last stored
// period (at least twelve). Refused: "accountant_email is not configured",
// or "error.invalid_month|month=<m>" for a month outside those (the
// recipient is checked first). Never throws.
MailOutcome send_monthly_pl(storage::Pool& pool, std::string_view company_id, std::int32_t year, std::uint8_t month,
                            const std::optional<std::string>& to);

}  // namespace morvinta::mail
