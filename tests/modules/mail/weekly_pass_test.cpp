// The hourly weekly-summary pass on a test database: which companies it
// mails, and that only a company's own last send holds it back.
#include <gtest/gtest.h>

#include <set>

#include "core/dates.hpp"
#include "mail_world.hpp"
#include "modules/mail/weekly_summary.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using namespace std::chrono_literals;

namespace {

// Indexed by weekday(), so the order has to follow its numbering, with monday at 0.
const char* const kDays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

// Reads the company from the end of each subject, after the last dash and space. The separator's
// size is taken in bytes because rfind and substr count bytes. A set hides a company mailed twice,
// so the pass test also compares message counts.
std::set<std::string> mailed_companies(const FakeSmtpServer& smtp) {
  std::set<std::string> out;
  for (const auto& m : smtp.messages()) {
    const std::string subject = m.subject();
    out.insert(subject.substr(subject.rfind("— ") + std::string("— ").size()));
  }
  return out;
}

}  // namespace

TEST(WeeklySummaryPass, MailsDueCompaniesOnlyAndJudgesEachByItsOwnLastSend) {
  MailWorld w;
  // One moment serves the weekday, the stamps and the passes, so they cannot disagree when the
  // clock moves on during the test.
  const auto now = core::now();
  const unsigned weekday = static_cast<unsigned>(core::local_date(now).weekday());
  const std::string today = kDays[weekday];
  // The modulo wraps the week: sunday is 6, and (6 + 1) % 7 gives 0, monday.
  const std::string tomorrow = kDays[(weekday + 1) % 7];
  // A negative argument gives a time ahead of now: stamp(-1h) lies one hour in the future.
  const auto stamp = [&](std::chrono::seconds ago) { return core::format_rfc3339_utc(now - ago); };

  struct Company {
    std::string id;
    std::string enabled;
    std::string day;
    std::optional<std::string> last_sent;  // the company's own row
    bool mailed;
  };
  // The rows "held" and "again" pin the limit: 22 hours 59 minutes since the last send still holds
  // a company back, 23 hours does not. An unreadable stamp does not hold it back, but a future one
  // does. Only the exact text "true" enables the mail, and "system" is passed over although its
  // settings are due.
  const std::vector<Company> companies = {
      {"acme", "true", today, std::nullopt, true},  // "default" sent an hour ago: no concern of acme's
      {"held", "true", today, stamp(22h + 59min), false},
      {"again", "true", today, stamp(23h), true},
      {"garbled", "true", today, "gisteren", true},
      {"future", "true", today, stamp(-1h), false},
      {"otherday", "true", tomorrow, std::nullopt, false},
      {"capital", "TRUE", today, std::nullopt, false},
      {"one", "1", today, std::nullopt, false},
      {"system", "true", today, std::nullopt, false},
      {"what_if", "true", today, std::nullopt, false},
  };
  for (const auto& c : companies) {
    w.api.add_company(c.id);
    w.api.set_setting(c.id, "weekly_summary_enabled", c.enabled);
    w.api.set_setting(c.id, "weekly_summary_day", c.day);
    if (c.last_sent) w.api.set_setting(c.id, "weekly_summary_last_sent_at", *c.last_sent);
  }
  // Turns "what_if" into a scenario; its settings are otherwise those of a due company, so this
  // mark alone must keep it from being mailed.
  w.api.exec("UPDATE companies SET is_scenario = 1 WHERE id = 'what_if'");
  w.api.set_setting("default", "weekly_summary_recipient", "boekhouder@example.test");
  // This recent send on "default" would hold acme back if a company without its own stamp fell
  // back to it.
  w.api.set_setting("default", "weekly_summary_last_sent_at", stamp(1h));

  // No mail server: the pass does nothing at all.
  w.api.set_setting("default", "smtp_host", "");
  // The next pass uses the same moment and must still mail every due company, so this one may not
  // record a send either.
  mail::send_due_weekly_summaries(w.api.pool(), now);
  EXPECT_EQ(w.smtp.connections(), 0);

  w.api.set_setting("default", "smtp_host", "127.0.0.1");
  mail::send_due_weekly_summaries(w.api.pool(), now);
  std::set<std::string> expected;
  for (const auto& c : companies) {
    if (c.mailed) expected.insert(c.id);
  }
  EXPECT_EQ(mailed_companies(w.smtp), expected);

  // Each send holds its company back for the rest of the day.
  const auto sent = w.smtp.messages().size();
  // Thirty seconds later the companies just mailed are held by their new stamps, including
  // "garbled", whose unreadable one must have been replaced.
  mail::send_due_weekly_summaries(w.api.pool(), now + 30s);
  EXPECT_EQ(w.smtp.messages().size(), sent);
}

TEST(WeeklySummaryPass, TheDaySettingIgnoresCaseButNothingElse) {
  MailWorld w;
  const auto now = core::now();
  const unsigned weekday = static_cast<unsigned>(core::local_date(now).weekday());
  std::string upper = kDays[weekday];
  // Shifts ASCII lower case to upper case, which suits the day names because they contain only a
  // to z.
  for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
  // A value that matches no day counts as monday, so the last three cases expect a mail only when
  // the test runs on a monday. The leading space shows that the setting is not trimmed.
  const std::pair<std::string, bool> cases[] = {
      {upper, true}, {" " + std::string(kDays[weekday]), weekday == 0}, {"", weekday == 0}, {"vrijdag", weekday == 0}};
  w.api.set_setting("default", "weekly_summary_recipient", "boekhouder@example.test");
  w.api.set_setting("acme", "weekly_summary_enabled", "true");
  for (const auto& [day, mailed] : cases) {
    // All cases run at the same moment, so a stamp left by one that mailed would hold back the
    // next.
    w.api.exec("DELETE FROM settings WHERE key = 'weekly_summary_last_sent_at'");
    w.api.set_setting("acme", "weekly_summary_day", day);
    const auto before = w.smtp.messages().size();
    mail::send_due_weekly_summaries(w.api.pool(), now);
    EXPECT_EQ(w.smtp.messages().size() - before, mailed ? 1u : 0u) << "'" << day << "'";
  }
}
