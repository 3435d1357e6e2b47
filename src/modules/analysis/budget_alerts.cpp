/*
 * Finds the accounts that went over their budget threshold, lays them out as a Dutch plain-text
 * mail and sends it. The threshold comes from the company's settings, the figures from the budget
 * variance table, and the filtering from the books library. Sending runs these steps in order and
 * reports a failed mail in its outcome instead of throwing.
 */
#include "modules/analysis/budget_alerts.hpp"

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "modules/mail/mail.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::analysis {

namespace {

using core::ApiError;
using core::Decimal;

// Left-aligned in `width` characters (not bytes); a longer text stays whole.
std::string pad_right(std::string_view text, std::size_t width) {
  // "Café" is four characters but five bytes in UTF-8: at width 8 it gets four spaces, where
  // counting bytes would give three and shift the column.
  std::string out(text);
  const std::size_t length = core::utf8_length(text);
  if (length < width) out.append(width - length, ' ');
  return out;
}

// Right-aligned to at least ten characters, so "1234.50" gets three leading spaces; a longer
// amount is not cut.
std::string euro_column(const Decimal& amount) { return fmt::format("{:>10}", amount.with_scale(2).to_string()); }

}  // namespace

Decimal alert_threshold(storage::Pool& pool, std::string_view company) {
  // The 100 is given twice: here for a setting that is absent, below for one that does not parse.
  const std::string text = storage::get_setting(pool, company, "budget_alert_threshold_pct", "100");
  return Decimal::try_parse(text).value_or(Decimal(100));
}

std::vector<books::BudgetAlertItem> over_budget_items(storage::Pool& pool, std::string_view company,
                                                      std::int32_t year, unsigned through_month,
                                                      const Decimal& threshold) {
  // The lease lives only inside the lambda, so it is released before the filtering, which works on
  // the table in memory.
  const auto table = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    return books::budget_variance(lease, company, year, std::nullopt);
  });
  return books::over_budget(table, through_month, threshold);
}

std::pair<std::string, std::string> format_budget_alert_email(std::int32_t year, unsigned through_month,
                                                              const std::vector<books::BudgetAlertItem>& items) {
  const std::string_view month = core::dutch_month_name(through_month);
  std::string subject = fmt::format("Morvinta - Budget-overschrijding t/m {} {}", month, year);
  std::string body = "Beste,\n\n";
  body += fmt::format("Hieronder staan de rekeningen die YTD t/m {} {} over de ingestelde budget-drempel zijn:\n\n",
                      month, year);
  for (const auto& item : items) {
    // The description is cut to 40 characters and then padded to 40, which keeps the columns after
    // it in line. An account id is only padded, so one longer than 8 moves its row to the right.
    body += fmt::format("  {}  {}  {}% gebruikt  (begroot € {}, werkelijk € {})\n", pad_right(item.account_id, 8),
                        pad_right(core::utf8_prefix(item.description, 40), 40), item.pct_used.to_string(),
                        euro_column(item.budget), euro_column(item.actual));
  }
  body += "\n\nBekijk de volledige variantie-tabel op /budget.html in je Morvinta-installatie.\n";
  return {std::move(subject), std::move(body)};
}

BudgetAlertOutcome send_budget_alerts(storage::Pool& pool, std::string_view company, std::int32_t year,
                                      unsigned through_month, const std::optional<std::string>& to) {
  BudgetAlertOutcome out;
  out.items = over_budget_items(pool, company, year, through_month, alert_threshold(pool, company));
  // Returns before the recipient is looked up, so a company without a notification address gets an
  // error only when there is something to mail.
  if (out.items.empty()) return out;
  std::string recipient = to && !to->empty() ? *to : storage::get_setting(pool, company, "notification_email", "");
  if (recipient.empty()) throw ApiError::validation("error.notification_email_missing");
  const auto [subject, body] = format_budget_alert_email(year, through_month, out.items);
  if (auto failure = http::send_email(pool, recipient, subject, body)) {
    // The items stay in the outcome, so the caller can still show them when the mail failed.
    out.mail_failure = std::move(failure);
    return out;
  }
  // Set only after the send succeeded: a filled recipient means that send_email reported no
  // failure.
  out.recipient = std::move(recipient);
  return out;
}

}  // namespace morvinta::analysis
