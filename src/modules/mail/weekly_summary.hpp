#pragma once
// The weekly summary mail of a company: the previous full Monday-to-Sunday
// week's bookings, mailbox receipts and profit and loss. The hourly pass and
// the route share one per-company operation. No HTTP types.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "modules/mail/outcome.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::mail {

struct WeeklySummary {
  std::string company_id;
  std::int64_t bookings = 0;  // distinct bookings dated in the week
  core::Decimal total_debit;  // their debit lines
  std::int64_t received = 0;  // mailbox messages received in the week
  std::int64_t pending = 0;   // mailbox messages still pending, whatever their date
  core::Decimal revenue;      // credit lines on profit-and-loss accounts
  core::Decimal costs;        // debit lines on profit-and-loss accounts
  core::Decimal result;       // revenue minus costs
  core::Date week_start;      // Monday
  core::Date week_end;        // Sunday
};

// The figures of the week before the one holding `today`; bookings of
// Opening journals are left out, posted or not does not matter. A failing
// count of bookings or debit total counts 0; a failing mailbox or profit and
// loss read throws ApiError::Storage.
WeeklySummary build_weekly_summary(storage::Pool& pool, std::string_view company_id, const core::Date& today);

// Subject and plain-text body. Pure.
std::pair<std::string, std::string> format_weekly_summary_email(std::string_view company_name,
                                                                const WeeklySummary& summary);

// Mails the summary to `to` (when given and not empty), else the company's
// weekly_summary_recipient, else its accountant_email; refused with
// "error.weekly_summary.no_recipient" when there is none. A sent mail is
// recorded as the company's own weekly_summary_last_sent_at (`now`); a failed
// one never is. Never throws.
MailOutcome send_weekly_summary_for_company(storage::Pool& pool, std::string_view company_id, const core::Date& today,
                                            const std::optional<std::string>& to, core::Timestamp now);

// The hourly pass: for every company that is neither "system" nor a
// scenario, with weekly_summary_enabled "true", whose weekly_summary_day is
// today's weekday (local time of `now`) and whose own last send lies 23
// hours or more back (or is unreadable or absent). Nothing happens while
// smtp_host is empty. Failures are logged per company.
void send_due_weekly_summaries(storage::Pool& pool, core::Timestamp now);

}  // namespace morvinta::mail
