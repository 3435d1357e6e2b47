// The background mailbox pass on a test database: which companies it polls
// (each by its own switch) and the wait it returns.
#include <gtest/gtest.h>

#include "modules/mailbox/poll.hpp"
#include "support/api_harness.hpp"
#include "support/captured_log.hpp"

using namespace morvinta;

TEST(MailboxPass, EachCompanyIsPolledByItsOwnSwitch) {
  harness::ApiHarness api;
  api.add_company("acme");
  api.add_company("beta");
  // "default" switched on polls "default", not every company beside it.
  api.set_setting("default", "mailbox_enabled", "true");
  api.set_setting("default", "mailbox_poll_interval_minutes", "60");
  api.set_setting("beta", "mailbox_enabled", "True");
  {
    harness::CapturedLog log;
    EXPECT_EQ(mailbox::poll_all_mailboxes(api.pool()), 15);
    const std::string text = log.text();
    EXPECT_NE(text.find("mailbox_loop: company=default fetched=0 saved=0"), std::string::npos) << text;
    EXPECT_EQ(text.find("company=acme"), std::string::npos) << text;
    EXPECT_EQ(text.find("company=beta"), std::string::npos) << text;
  }
  api.set_setting("default", "mailbox_enabled", "false");
  api.set_setting("acme", "mailbox_enabled", "true");
  const std::pair<std::string, std::int64_t> intervals[] = {
      {"5", 5}, {"60", 15}, {"0", 0}, {"-3", -3}, {"abc", 15}, {"+7", 7}, {"", 15}};
  for (const auto& [setting, minutes] : intervals) {
    api.set_setting("acme", "mailbox_poll_interval_minutes", setting);
    EXPECT_EQ(mailbox::poll_all_mailboxes(api.pool()), minutes) << setting;
  }
  api.set_setting("acme", "mailbox_enabled", "1");
  EXPECT_EQ(mailbox::poll_all_mailboxes(api.pool()), 15);
}
