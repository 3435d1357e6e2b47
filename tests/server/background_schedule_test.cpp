// The schedule of the background loops, run on a sleeper that records its
// waits instead of sleeping, and the passes they run: backups, the session
// clean-up, the mailbox pause and the weekly summary.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/background.hpp"
#include "support/api_harness.hpp"
#include "support/fake_smtp.hpp"

using namespace morvinta;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// Records each wait and ends the loop after `waits` of them.
struct RecordingSleeper {
  // Shared, because the lambda handed to the loop holds its own copy of this pointer and run_loop
  // reads the same vector once the loop has ended.
  std::shared_ptr<std::vector<milliseconds>> waits = std::make_shared<std::vector<milliseconds>>();
  std::size_t limit;
  explicit RecordingSleeper(std::size_t limit) : limit(limit) {}
  server::Sleeper sleeper() const {
    // The wait is recorded before the limit is tested, so the last one is in the list too, but no
    // pass follows it. With a limit of 3 the calls return true, true and false.
    return [waits = waits, limit = limit](std::stop_token, milliseconds d) {
      waits->push_back(d);
      return waits->size() < limit;
    };
  }
};

// Runs the named loop on the calling thread until the sleeper ends it and returns its waits. A
// loop that waits first needs two waits for one pass; backup_loop, which runs a pass at once,
// needs one.
std::vector<milliseconds> run_loop(harness::ApiHarness& api, const std::string& name, std::size_t waits) {
  RecordingSleeper sleeper(waits);
  // The harness owns the pool, so the shared_ptr gets a deleter that does nothing; the default one
  // would delete it a second time.
  server::LoopInputs in{std::shared_ptr<storage::Pool>(&api.pool(), [](storage::Pool*) {}), nullptr, "",
                        sleeper.sleeper()};
  for (const auto& loop : server::background_loops(in)) {
    if (loop.name == name) {
      // No stop is ever requested here: the loop ends only because the sleeper returns false.
      std::stop_source stop;
      loop.body(stop.get_token());
      return *sleeper.waits;
    }
  }
  // A misspelled loop name fails the test even where the caller ignores the returned waits.
  ADD_FAILURE() << "no loop " << name;
  return {};
}

}  // namespace

TEST(BackgroundSchedule, FirstDelaysAndPauses) {
  harness::ApiHarness api;
  struct Case {
    std::string loop;
    std::vector<milliseconds> waits;
  };
  // The first wait is the delay before the first pass; the two after it show that the pause
  // repeats.
  const Case cases[] = {
      {"recurring_loop", {10s, 3600s, 3600s}},
      {"session_cleanup_loop", {3600s, 3600s, 3600s}},
      {"notification_loop", {300s, 21600s, 21600s}},
      {"mailbox_loop", {60s, 900s, 900s}},
      {"integrity_loop", {300s, 86400s, 86400s}},
      {"weekly_summary_loop", {300s, 3600s, 3600s}},
      {"integrations_loop", {60s, 300s, 300s}},
      {"backup_loop", {86400s, 86400s, 86400s}},  // no first delay: a pass runs at once
  };
  for (const auto& c : cases) EXPECT_EQ(run_loop(api, c.loop, 3), c.waits) << c.loop;

  // Zero is raised to one hour, but a negative number is not: like text that is no number, it
  // gives the 24 hours of the default.
  for (const auto& [text, hours] : std::vector<std::pair<std::string, long>>{
           {"0", 1}, {"+2", 2}, {"-3", 24}, {"abc", 24}, {"", 24}}) {
    api.set_setting("default", "backup_interval_hours", text);
    EXPECT_EQ(run_loop(api, "backup_loop", 1), (std::vector<milliseconds>{std::chrono::hours(hours)})) << text;
  }
}

TEST(BackgroundSchedule, TheBackupPassRunsOnlyWhenSwitchedOnAndRecordsItsOutcome) {
  harness::ApiHarness api;
  harness::TempDir dir;
  api.set_setting("default", "backup_path", (dir.path() / "nested" / "deeper").string());
  // Only the exact text "true" switches the backup on; these look-alikes must leave even the
  // parent directory unmade.
  for (const char* off : {"TRUE", "yes", "1"}) {
    api.set_setting("default", "backup_enabled", off);
    run_loop(api, "backup_loop", 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nested")) << off;
  }
  api.set_setting("default", "backup_enabled", "true");
  run_loop(api, "backup_loop", 1);
  // Fatal on failure, since the directory_iterator below throws on a missing directory.
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "nested" / "deeper"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "nested" / "deeper"),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM settings WHERE key = 'monitor.last_backup_status' AND value = 'ok'"), 1);

  // A directory that cannot be made: the pass records the failure.
  api.set_setting("default", "backup_path", "/proc/morvinta-cannot-be-here");
  run_loop(api, "backup_loop", 1);
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM settings WHERE key = 'monitor.last_backup_status' AND value = 'failed'"),
            1);
  // The failed pass also writes a size of zero, so the size of the good backup before it does not
  // linger.
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM settings WHERE key = 'monitor.last_backup_bytes' AND value = '0'"), 1);
}

TEST(BackgroundSchedule, SessionCleanUpDeletesOnlyExpiredSessions) {
  harness::ApiHarness api;
  const auto user = api.add_user("someone");
  api.add_session(user, -1h);
  api.add_session(user, -2h);
  api.add_session(user, 1h);
  // The first wait comes before any pass, so the second is needed for one clean-up to run.
  run_loop(api, "session_cleanup_loop", 2);
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM sessions"), 1);
}

TEST(BackgroundSchedule, TheMailboxPauseFollowsTheCompaniesThatPoll) {
  harness::ApiHarness api;
  api.add_company("acme");
  api.set_setting("acme", "mailbox_enabled", "true");
  // The minutes are held between 1 and 15: 0 and -2 become 60s, 5 gives 300s, and 60 is cut to
  // 900s.
  const std::pair<std::string, milliseconds> cases[] = {{"0", 60s}, {"-2", 60s}, {"1", 60s}, {"5", 300s}, {"60", 900s}};
  for (const auto& [minutes, pause] : cases) {
    api.set_setting("acme", "mailbox_poll_interval_minutes", minutes);
    EXPECT_EQ(run_loop(api, "mailbox_loop", 2), (std::vector<milliseconds>{60s, pause})) << minutes;
  }
}

TEST(BackgroundSchedule, TheWeeklySummaryLoopMailsTheDueCompanies) {
  harness::ApiHarness api;
  harness::FakeSmtpServer smtp;
  api.add_company("acme");
  // The mail server is set on "default" while the summary is switched on for "acme", so the mail
  // must go out through the settings of "default".
  api.set_setting("default", "smtp_host", "127.0.0.1");
  api.set_setting("default", "smtp_port", std::to_string(smtp.port()));
  api.set_setting("default", "smtp_tls", "none");
  static constexpr const char* kDays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  api.set_setting("acme", "weekly_summary_enabled", "true");
  // Today's own weekday makes the company due whenever the test runs; the lookup relies on
  // weekday() counting from Monday as 0.
  api.set_setting("acme", "weekly_summary_day", kDays[static_cast<unsigned>(core::local_date(core::now()).weekday())]);
  api.set_setting("acme", "accountant_email", "boekhouder@example.test");
  run_loop(api, "weekly_summary_loop", 2);
  ASSERT_EQ(smtp.messages().size(), 1u);
  // rfind from position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the subject free.
  EXPECT_EQ(smtp.messages()[0].subject().rfind("Weekoverzicht ", 0), 0u);
}
