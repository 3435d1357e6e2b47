/*
 * Works out which quarterly VAT return is due next and mails one reminder for it.
 * send_vat_deadline_reminder goes through its conditions from settings to dates to the quarter's
 * flag and stops at the first that fails. The flag in the settings table is the only memory
 * between passes, and it is written after the mail has gone out, so a failed mail leaves the
 * quarter open for another try.
 */
#include "modules/vat/deadline_reminder.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "modules/mail/mail.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::vat {

namespace {

constexpr std::string_view kLog = "morvinta::jobs";

// A reminder goes out in the last 30 days before a deadline.
constexpr std::int64_t kRemindDays = 30;

// from_ymd yields an optional that is opened unchecked, so this is for dates known to exist, such
// as the fixed ones below.
core::Date day(int year, unsigned month, unsigned d) { return *core::Date::from_ymd(year, month, d); }

}  // namespace

QuarterDeadline next_vat_deadline(const core::Date& today) {
  const int y = today.year();
  // Kept in rising order, because the loop takes the first deadline not before today. On 31
  // January 2025 that is still quarter 4 of 2024; on 1 February it is quarter 1 of 2025, due 30
  // April.
  const QuarterDeadline deadlines[] = {
      {y - 1, 4, day(y, 1, 31)}, {y, 1, day(y, 4, 30)},     {y, 2, day(y, 7, 31)},
      {y, 3, day(y, 10, 31)},    {y, 4, day(y + 1, 1, 31)},
  };
  for (const auto& d : deadlines) {
    if (d.deadline >= today) return d;
  }
  return deadlines[4];  // unreachable: 31 January of next year always lies ahead
}

void send_vat_deadline_reminder(storage::Pool& pool, const core::Date& today) {
  const std::string email = storage::get_setting(pool, "default", "notification_email", "");
  if (email.empty()) return;
  if (storage::get_setting(pool, "default", "smtp_host", "").empty()) return;
  const QuarterDeadline due = next_vat_deadline(today);
  const std::int64_t days = core::days_between(today, due.deadline);
  if (days < 0 || days > kRemindDays) return;
  // Built from the quarter's own year and not from today's: on 15 January 2025 the key ends in
  // 2024_Q4, with 16 days to go.
  const std::string key = fmt::format("ob_deadline_notified_{}_Q{}", due.year, due.quarter);
  if (storage::get_setting(pool, "default", key, "false") == "true") return;

  const std::string subject = fmt::format("Morvinta - OB-aangifte deadline Q{} {}", due.quarter, due.year);
  const std::string body = fmt::format(
      "De deadline voor de OB-aangifte Q{} {} is over {} dagen ({}).\n\nLog in om de aangifte te controleren.",
      due.quarter, due.year, days, due.deadline.format("%d-%m-%Y"));
  if (const auto failure = http::send_email(pool, email, subject, body)) {
    core::log::errorf(kLog, "Failed to send OB deadline email: {}", *failure);
    return;
  }
  core::log::infof(kLog, "OB deadline reminder sent to {}", email);
  try {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease,
                           "INSERT OR REPLACE INTO settings (company_id, key, value, description) "
                           "VALUES ('default', ?1, 'true', 'Auto-set by notification')");
    q->bind(1, key);
    q->exec();
  } catch (const std::exception& e) {
    // The next pass finds no flag and reminds once more.
    core::log::warnf(kLog, "OB deadline reminder not recorded: {}", e.what());
  }
}

}  // namespace morvinta::vat
