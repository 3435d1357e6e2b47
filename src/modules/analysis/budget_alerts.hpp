#pragma once
// The budget alert: the accounts over their year-to-date threshold, mailed
// to the company's notification address. Called by the alert route and by
// the period close.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "books/budget_variance.hpp"
#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::analysis {

// The company's `budget_alert_threshold_pct`; 100 when it is not a decimal.
core::Decimal alert_threshold(storage::Pool& pool, std::string_view company);

// The over-budget accounts of the year through `through_month` (clamped
// into 1..the year's months: twelve, or its last stored period when that
// is higher). Throws ApiError::Storage.
std::vector<books::BudgetAlertItem> over_budget_items(storage::Pool& pool, std::string_view company,
                                                      std::int32_t year, unsigned through_month,
                                                      const core::Decimal& threshold);

// Subject and plain-text body; the month named as given ("?" outside 1..12).
std::pair<std::string, std::string> format_budget_alert_email(std::int32_t year, unsigned through_month,
                                                              const std::vector<books::BudgetAlertItem>& items);

struct BudgetAlertOutcome {
  std::vector<books::BudgetAlertItem> items;
  std::optional<std::string> recipient;  // none when nothing needed mailing
  // send_email's failure text when the mail did not go (SMTP not configured,
  // refused); recipient is then none. Each caller reports it in its own way.
  std::optional<std::string> mail_failure;
};

// Mails the over-budget accounts to `to` when it is given and not empty,
// else to the company's `notification_email`. No items: no mail and no
// recipient. Checks no access: the caller has settled the company.
// Throws Validation "error.notification_email_missing" or Storage; a mail
// that did not go comes back as mail_failure.
BudgetAlertOutcome send_budget_alerts(storage::Pool& pool, std::string_view company, std::int32_t year,
                                      unsigned through_month, const std::optional<std::string>& to);

}  // namespace morvinta::analysis
