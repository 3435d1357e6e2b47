// The VAT-return deadline reminder on a test database with a fake SMTP
// server: which quarter a day reminds of, the 30-day window, the text and
// the once-per-quarter flag.
#include <gtest/gtest.h>

#include "modules/vat/deadline_reminder.hpp"
#include "support/api_harness.hpp"
#include "support/fake_smtp.hpp"

using namespace morvinta;
using namespace morvinta::harness;

// A quarter's deadline is the last day of the month after it, and that day still belongs to the
// quarter. So 2025-04-30 gives Q1 and 2025-05-01 gives Q2, while January 2025 still points to Q4
// of 2024.
TEST(VatDeadlineReminder, TheQuarterIsTheOneWhoseDeadlineComesFirstOnOrAfterToday) {
  struct Case {
    std::string today;
    int year;
    unsigned quarter;
    std::string deadline;
  };
  const Case cases[] = {
      {"2025-01-01", 2024, 4, "2025-01-31"}, {"2025-01-31", 2024, 4, "2025-01-31"},
      {"2025-02-01", 2025, 1, "2025-04-30"}, {"2025-04-30", 2025, 1, "2025-04-30"},
      {"2025-05-01", 2025, 2, "2025-07-31"}, {"2025-08-01", 2025, 3, "2025-10-31"},
      {"2025-11-01", 2025, 4, "2026-01-31"}, {"2025-12-31", 2025, 4, "2026-01-31"},
  };
  for (const auto& c : cases) {
    const auto due = vat::next_vat_deadline(core::Date::parse(c.today));
    EXPECT_EQ(due.year, c.year) << c.today;
    EXPECT_EQ(due.quarter, c.quarter) << c.today;
    EXPECT_EQ(due.deadline.to_string(), c.deadline) << c.today;
  }
}

TEST(VatDeadlineReminder, MailsOncePerQuarterWithinThirtyDays) {
  ApiHarness api;
  FakeSmtpServer smtp;
  api.set_setting("default", "smtp_port", std::to_string(smtp.port()));
  api.set_setting("default", "smtp_tls", "none");
  api.set_setting("default", "notification_email", "admin@example.test");
  // Returns how many mails this one call added, so earlier mails do not count. Reading the count
  // straight after the call relies on the mail being delivered before the function returns.
  const auto remind = [&](const char* today) {
    const auto before = smtp.messages().size();
    vat::send_vat_deadline_reminder(api.pool(), core::Date::parse(today));
    return smtp.messages().size() - before;
  };

  // No mail server configured: nothing at all.
  api.set_setting("default", "smtp_host", "");
  // The same day does send a mail once a host is set, so this skipped run must not have set the
  // quarter's flag.
  EXPECT_EQ(remind("2025-10-01"), 0u);
  api.set_setting("default", "smtp_host", "127.0.0.1");

  EXPECT_EQ(remind("2025-09-30"), 0u);  // 31 days ahead
  // From 1 to 31 October is exactly 30 days, so the limit itself is inside the window.
  EXPECT_EQ(remind("2025-10-01"), 1u);
  const auto m = smtp.messages().back();
  EXPECT_EQ(m.rcpt_to, (std::vector<std::string>{"admin@example.test"}));
  EXPECT_EQ(m.subject(), "Morvinta - OB-aangifte deadline Q3 2025");
  EXPECT_EQ(m.body(),
            "De deadline voor de OB-aangifte Q3 2025 is over 30 dagen (31-10-2025).\n\n"
            "Log in om de aangifte te controleren.");
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM settings WHERE company_id = 'default' AND "
                      "key = 'ob_deadline_notified_2025_Q3' AND value = 'true'"),
            1);
  // The deadline day is inside the window, so only the stored flag holds this mail back.
  EXPECT_EQ(remind("2025-10-31"), 0u);  // once per quarter

  // The fourth quarter's return is due in the next year.
  EXPECT_EQ(remind("2025-12-31"), 0u);
  // The window opens 30 days before 2026-01-31. Subject and flag carry the quarter's own year,
  // 2025, although the mail goes out in 2026.
  EXPECT_EQ(remind("2026-01-01"), 1u);
  EXPECT_EQ(smtp.messages().back().subject(), "Morvinta - OB-aangifte deadline Q4 2025");
  EXPECT_NE(smtp.messages().back().body().find("is over 30 dagen (31-01-2026)."), std::string::npos);
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM settings WHERE key = 'ob_deadline_notified_2025_Q4'"), 1);

  // Only "true" counts as sent; a deadline of today still reminds.
  api.set_setting("default", "ob_deadline_notified_2025_Q2", "TRUE");
  EXPECT_EQ(remind("2025-07-31"), 1u);
  EXPECT_NE(smtp.messages().back().body().find("is over 0 dagen (31-07-2025)."), std::string::npos);

  // No recipient: no reminder.
  api.set_setting("default", "notification_email", "");
  // The Q1 deadline is 29 days away and its flag was never set here, so the empty address is what
  // stops the mail.
  EXPECT_EQ(remind("2025-04-01"), 0u);
}

TEST(VatDeadlineReminder, AFailedMailLeavesTheQuarterUnflagged) {
  ApiHarness api;
  FakeSmtpServer smtp({.refuse_mail_from = "550 No"});
  api.set_setting("default", "smtp_host", "127.0.0.1");
  api.set_setting("default", "smtp_port", std::to_string(smtp.port()));
  api.set_setting("default", "smtp_tls", "none");
  api.set_setting("default", "notification_email", "admin@example.test");
  vat::send_vat_deadline_reminder(api.pool(), core::Date::parse("2025-04-15"));
  // Shows that sending was really attempted; without it, the missing flag could also mean that
  // nothing was tried.
  EXPECT_EQ(smtp.connections(), 1);
  // The flag may only follow an accepted mail, because setting it earlier would suppress later
  // reminders for the quarter.
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM settings WHERE key = 'ob_deadline_notified_2025_Q1'"), 0);
}
