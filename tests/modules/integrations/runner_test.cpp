// One sync through the runner, with a scripted provider in the registry: what
// it records, and which drafts its auto-confirm mode books.
#include <gtest/gtest.h>

#include "integrations_world.hpp"
#include "support/captured_log.hpp"
#include "modules/integrations/runner.hpp"
#include "modules/integrations/store.hpp"

namespace morvinta::integrations_test {
namespace {

using namespace morvinta::integrations;

// What the scripted provider does on its next sync.
struct Script {
  // The number of new events the next sync reports. Zero makes the runner record no_changes,
  // anything above it ok.
  std::uint64_t events = 0;
  // Left empty, the sync reports no new cursor and the stored one stays.
  std::optional<std::string> cursor;
  // When set, the sync throws this instead of returning an outcome.
  std::optional<IntegrationError> error;
  // Counts calls, including those that throw, so a test can tell whether the runner reached the
  // provider at all.
  int syncs = 0;
};

// The provider's methods are const, but the script sits behind a shared pointer that the fixture
// holds too. A test can therefore change the behaviour between two runs and read the call count
// afterwards.
class ScriptedProvider final : public IntegrationProvider {
 public:
  ScriptedProvider(std::string kind, std::shared_ptr<Script> script) : kind_(std::move(kind)), script_(script) {}
  std::string_view kind() const override { return kind_; }
  std::string_view api_version() const override { return "v0"; }
  std::string_view docs_url() const override { return "https://example.invalid"; }
  std::vector<ProviderField> credential_fields() const override { return {}; }
  std::vector<ProviderField> config_fields() const override { return {}; }
  bool supports_sandbox() const override { return true; }
  void test_connection(const SyncContext&) const override {}
  SyncOutcome sync(const SyncContext& context) const override {
    ++script_->syncs;
    // Checked on each sync: the credentials given at creation must reach the provider in readable
    // form, although the table stores them encrypted.
    EXPECT_EQ(context.credentials.value("api_key", ""), "test_abc");
    if (script_->error) throw *script_->error;
    // Every successful sync reports two skipped events, whatever the script says.
    return SyncOutcome{script_->events, 2, script_->cursor, std::nullopt};
  }

 private:
  std::string kind_;
  std::shared_ptr<Script> script_;
};

// Registers the scripted provider under the kind "mollie", so an ordinary integration of that kind
// runs the script.
harness::ApiHarnessOptions scripted(const std::shared_ptr<Script>& script) {
  auto registry = std::make_shared<ProviderRegistry>();
  registry->insert(std::make_shared<ScriptedProvider>("mollie", script));
  harness::ApiHarnessOptions options;
  options.providers = registry;
  return options;
}

// The order of the members matters: `w` is built from `script`, and `id` comes from a call on `w`.
// Moving one up would use a member that doesn't exist yet.
class RunnerTest : public ::testing::Test {
 protected:
  std::shared_ptr<Script> script = std::make_shared<Script>();
  IntegrationsWorld w{scripted(script)};
  std::string id = w.create({{"provider", "mollie"},
                             {"name", "Webshop"},
                             {"sandbox", true},
                             {"credentials", {{"api_key", "test_abc"}}},
                             {"config", {{"auto_confirm_mode", "always"}}},
                             {"sync_journal_id", "MEM"}});

  // Calls the runner directly instead of through HTTP, so a failure arrives as an exception.
  SyncOutcome run(const std::string& trigger = "scheduled", const std::string& company = "acme") {
    const auto& context = w.api.integrations();
    return run_integration_sync(w.api.pool(), context, *context.registry, id, company, trigger);
  }
  void set(const std::string& assignments) {
    w.api.exec("UPDATE integrations SET " + assignments + " WHERE id = '" + id + "'");
  }
};

// A new cursor is stored even though no event was processed, and an earlier error is cleared.
TEST_F(RunnerTest, NothingNewReplacesTheCursor) {
  set("last_cursor = 'old', last_sync_error = 'x'");
  script->cursor = "next";
  const auto outcome = run("manual");
  EXPECT_EQ(outcome.events_skipped, 2u);
  EXPECT_EQ(w.text("SELECT last_sync_status || '/' || last_cursor || '/' || IFNULL(last_sync_error, '-') FROM "
                   "integrations"),
            "no_changes/next/-");
  // The columns are glued together without separators: no_changes, 0, a dash for no error, manual.
  EXPECT_EQ(w.text("SELECT status || events_processed || IFNULL(error, '-') || trigger FROM integration_runs"),
            "no_changes0-manual");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'integration.sync'"), 0);  // manual: none
}

// The provider returns no cursor here, which must not wipe the stored one. The run uses the
// default trigger "scheduled", and unlike a manual one it leaves an audit row.
TEST_F(RunnerTest, NewEventsKeepTheCursorWithoutOne) {
  set("last_cursor = 'kept'");
  script->events = 5;
  run();
  EXPECT_EQ(w.text("SELECT last_sync_status || '/' || last_cursor FROM integrations"), "ok/kept");
  EXPECT_EQ(w.text("SELECT details FROM audit_log WHERE action = 'integration.sync'"), "outcome=ok, events=5");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'integration.sync' AND row_hash IS NOT NULL"), 1);
  const auto finished = w.text("SELECT finished_at FROM integration_runs");
  EXPECT_GE(finished, w.text("SELECT last_sync_at FROM integrations"));
}

// The runner records the failure and then still throws it to the caller. The fixture's mode is
// "always", yet the draft has to stay pending.
TEST_F(RunnerTest, AFailedSyncIsRecordedAndConfirmsNothing) {
  w.add_draft("d1", id);
  set("last_cursor = 'kept'");
  script->error = IntegrationError(ErrorKind::Network, "connection refused");
  try {
    run();
    FAIL() << "no error";
  } catch (const IntegrationError& e) {
    EXPECT_EQ(e.kind, ErrorKind::Network);
    EXPECT_EQ(e.text, "connection refused");
  }
  // The table gets the translation key, not the text "connection refused", which only the
  // exception carries.
  EXPECT_EQ(w.text("SELECT last_sync_status || '/' || last_sync_error || '/' || last_cursor FROM integrations"),
            "error/error.integrations.network/kept");
  EXPECT_EQ(w.text("SELECT status || events_processed || error FROM integration_runs"),
            "error0error.integrations.network");
  EXPECT_EQ(w.text("SELECT details FROM audit_log WHERE action = 'integration.sync'"),
            "outcome=error, events=0, error=error.integrations.network");
  EXPECT_EQ(w.text("SELECT match_status FROM integration_events WHERE id = 'd1'"), "pending_review");
}

// Modes and confidence levels are matched exactly: "Always" books nothing, and a draft marked
// "High" is not booked even under "always".
TEST_F(RunnerTest, AutoConfirmByMode) {
  struct Case {
    std::string mode;
    std::string booked;  // the drafts auto-booked, in id order
  } cases[] = {{"always", "high,low,medium"}, {"green_only", "high"}, {"never", ""}, {"Always", ""}};
  for (const auto& c : cases) {
    w.api.exec("DELETE FROM integration_events");
    for (const std::string conf : {"high", "medium", "low", "none", "", "High"}) {
      // The draft's id repeats its confidence, so the list of booked ids reads as a list of
      // levels.
      w.add_draft(conf.empty() ? "null" : conf, id, "2025-03-15", conf);
    }
    set("config_json = '{\"auto_confirm_mode\":\"" + c.mode + "\"}'");
    run();
    // The inner query sorts the ids before they are joined. Over no rows group_concat gives NULL,
    // which IFNULL turns into the empty text expected for "never".
    EXPECT_EQ(w.text("SELECT IFNULL(group_concat(id, ','), '') FROM (SELECT id FROM integration_events WHERE "
                     "match_status = 'auto_booked' AND transaction_id IS NOT NULL ORDER BY id)"),
              c.booked)
        << c.mode;
  }
  // Without a journal nothing is booked, whatever the mode.
  w.api.exec("DELETE FROM integration_events");
  w.add_draft("high", id);
  set("config_json = '{\"auto_confirm_mode\":\"always\"}', sync_journal_id = NULL");
  run();
  EXPECT_EQ(w.text("SELECT match_status FROM integration_events"), "pending_review");
}

TEST_F(RunnerTest, DisabledForeignAndUnknownWriteNothing) {
  const std::string before = w.state();
  EXPECT_THROW(run("scheduled", "beta"), IntegrationError);
  set("enabled = 0");
  // Taken after the integration is disabled, since that update itself changes the state.
  const std::string disabled = w.state();
  try {
    run();
    FAIL();
  } catch (const IntegrationError& e) {
    EXPECT_EQ(e.kind, ErrorKind::Config);
    EXPECT_EQ(e.text, "integration disabled");
  }
  EXPECT_EQ(w.state(), disabled);
  EXPECT_EQ(script->syncs, 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'integration.sync'"), 0);
  (void)before;
}

// The sync's auto-confirm and a user's confirmation go for the same draft at once. Either may win,
// so the user's response isn't checked, only that one booking results.
TEST_F(RunnerTest, OneBookingWhenASyncAndAUserRace) {
  w.add_draft("d1", id);
  script->events = 1;
  std::thread user([&] { w.post("/api/v1/integrations/drafts/confirm?company_id=acme&id=d1", Json::object()); });
  run();
  // Both sides must have finished before the rows are counted.
  user.join();
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM integration_events WHERE transaction_id IS NOT NULL"), 1);
}

// All checks share one fixed `now`, so the time the test takes can't move the boundary: 14 minutes
// after the last sync is too early, exactly 15 is due.
TEST_F(RunnerTest, TheLoopSyncsWhatIsDue) {
  const auto now = core::now();
  const auto due = [&] {
    std::string out;
    // The known id prints as "it"; any other shows in full, so an unexpected integration is
    // visible in the failure.
    for (const auto& d : list_due(w.api.pool(), now)) out += d.id == id ? "it" : d.id;
    return out;
  };
  EXPECT_EQ(due(), "it");  // never synced
  set("last_sync_at = '" + core::format_rfc3339_utc(now - std::chrono::minutes(14)) + "'");
  EXPECT_EQ(due(), "");
  set("last_sync_at = '" + core::format_rfc3339_utc(now - std::chrono::minutes(15)) + "'");
  EXPECT_EQ(due(), "it");
  set("last_sync_at = 'gisteren'");
  // A last sync time that can't be read counts as due, so such a row doesn't stop syncing for
  // good.
  EXPECT_EQ(due(), "it");
  set("enabled = 0");
  EXPECT_EQ(due(), "");
  set("enabled = 1");
  // The unreadable time is still stored, so the integration is due again once it is enabled.
  run_due_integrations(w.api.integrations(), now);
  EXPECT_EQ(w.text("SELECT trigger FROM integration_runs"), "scheduled");
}

TEST_F(RunnerTest, AnUnreadableIntegrationIsSkippedAndTheOthersStillSync) {
  // Rows before and after the unreadable one.
  for (const char* copy : {"aaa", "zzz"}) {
    // Copies the fixture's row with a new id and name and a config that isn't valid JSON. The last
    // sync time is not copied, so only the config keeps the copies from being due.
    w.api.exec(std::string("INSERT INTO integrations (id, company_id, provider, name, enabled, sandbox, "
                           "credentials_encrypted, config_json, sync_interval_minutes, created_at, updated_at) "
                           "SELECT '") + copy + "', company_id, provider, name || '" + copy + "', enabled, sandbox, "
               "credentials_encrypted, '{not json', sync_interval_minutes, created_at, updated_at FROM integrations "
               "WHERE id = '" + id + "'");
  }
  harness::CapturedLog log;
  // An unreadable row is logged and left out of the list instead of making the whole call throw.
  const auto due = list_due(w.api.pool(), core::now());
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].id, id);
  run_due_integrations(w.api.integrations(), core::now());
  EXPECT_EQ(script->syncs, 1);
  const std::string text = log.text();
  EXPECT_NE(text.find("integrations_loop: integration aaa skipped: config invalid: config_json parse: "),
            std::string::npos)
      << text;
  // The number logged counts only the integrations that can be synced, not the two skipped copies.
  EXPECT_NE(text.find("integrations_loop: 1 integratie(s) due voor sync"), std::string::npos) << text;
}

}  // namespace
}  // namespace morvinta::integrations_test
