#pragma once
// The monthly profit-and-loss mail to the company's accountant, sent when a
// period closes and by the mail routes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::periods {

struct MonthlyPlLine {
  std::string account_id;
  std::string description;
  core::Decimal amount;  // always above zero
};

struct MonthlyPlReport {
  std::int32_t year = 0;
  std::uint8_t month = 0;
  std::vector<MonthlyPlLine> revenue;  // net credit, ascending by account id
  std::vector<MonthlyPlLine> costs;    // net debit, ascending by account id
  core::Decimal total_revenue;
  core::Decimal total_costs;
  core::Decimal result;  // revenue minus costs
};

// "januari" .. "december"; "?" for any other number.
std::string_view dutch_month_name(unsigned month);

// Subject and plain-text body of the mail.
std::pair<std::string, std::string> format_monthly_pl_email(std::string_view company_name,
                                                            const MonthlyPlReport& report);

// The month's profit and loss of the company (by the bookings' period
// number; bookings of Opening journals left out).
MonthlyPlReport monthly_pl_report(storage::Pool& pool, std::string_view company_id, std::int32_t year,
                                  std::uint8_t month);

struct MailOutcome {
  bool sent = false;
  std::string text;  // sent: the recipient; else why nothing was sent
};

// Mails the report to `recipient`, else to the setting accountant_email.
// Never throws: every failure comes back as its text.
MailOutcome send_monthly_pl(storage::Pool& pool, std::string_view company_id, std::int32_t year, std::uint8_t month,
                            const std::optional<std::string>& recipient);

}  // namespace morvinta::periods
