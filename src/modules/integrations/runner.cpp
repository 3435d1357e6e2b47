/*
 * Carries a sync from its first checks to its booked drafts, and drives the scheduled pass over
 * due integrations. run_due_integrations takes its list from list_due and hands each entry to
 * run_integration_sync, which calls the provider, stores the result through record_run and then
 * lets auto_confirm_drafts book what the mode allows. The last_sync_at that record_run writes is
 * what list_due later measures from, so a failed sync also waits out its interval before the next
 * scheduled try.
 */
#include "modules/integrations/runner.hpp"

#include "core/log.hpp"
#include "core/random_id.hpp"
#include "modules/integrations/confirm.hpp"
#include "modules/integrations/providers/config_fit.hpp"
#include "modules/integrations/store.hpp"
#include "modules/integrations/suggestion.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::integrations {

namespace {

// Result of one run as it is stored: status is "ok", "no_changes" or "error". error_key must be
// set whenever status is "error", because record_run dereferences it without a check.
struct RunRecord {
  std::string status;
  std::optional<std::string> error_key;
  std::optional<std::string> cursor;
  std::uint64_t processed = 0;
};

// Recording never changes what the caller gets back: each write stands alone.
template <class Write>
void best_effort(Write write) {
  try {
    write();
  } catch (const std::exception&) {
  }
}

// Writes the integration row and the run row in two separate transactions, each with its own
// connection, so a failure in one does not undo or prevent the other.
void record_run(storage::Pool& pool, const Integration& integration, const std::string& company_id,
                const std::string& trigger, const std::string& started_at, const RunRecord& run) {
  best_effort([&] {
    auto conn = pool.acquire();
    storage::WriteTransaction tx(conn);
    const std::string at = now_text();
    // The error branch leaves last_cursor alone, so the next sync starts again from the point
    // where the last recorded cursor stood.
    if (run.status == "error") {
      storage::CachedQuery q(conn,
                             "UPDATE integrations SET last_sync_at = ?1, last_sync_status = 'error', "
                             "last_sync_error = ?2 WHERE id = ?3");
      q->bind(1, at);
      q->bind(2, *run.error_key);
      q->bind(3, integration.id);
      q->exec();
    } else if (run.cursor) {
      // The new cursor is stored in the same statement as the status, so the two cannot drift
      // apart if the write fails.
      storage::CachedQuery q(conn,
                             "UPDATE integrations SET last_sync_at = ?1, last_sync_status = ?2, last_sync_error = NULL, "
                             "last_cursor = ?3 WHERE id = ?4");
      q->bind(1, at);
      q->bind(2, run.status);
      q->bind(3, *run.cursor);
      q->bind(4, integration.id);
      q->exec();
    } else {
      // A successful run without a new cursor keeps the stored one; writing NULL here would make
      // the next sync lose its place.
      storage::CachedQuery q(conn,
                             "UPDATE integrations SET last_sync_at = ?1, last_sync_status = ?2, last_sync_error = NULL "
                             "WHERE id = ?3");
      q->bind(1, at);
      q->bind(2, run.status);
      q->bind(3, integration.id);
      q->exec();
    }
    tx.commit();
  });
  best_effort([&] {
    auto conn = pool.acquire();
    storage::WriteTransaction tx(conn);
    storage::CachedQuery q(conn,
                           "INSERT INTO integration_runs (id, integration_id, company_id, started_at, finished_at, status, "
                           "events_processed, error, trigger) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    q->bind(1, core::random_uuid_v4());
    q->bind(2, integration.id);
    q->bind(3, company_id);
    q->bind(4, started_at);
    q->bind(5, now_text());
    q->bind(6, run.status);
    q->bind(7, static_cast<std::int64_t>(run.processed));
    // The bind with only an index stores NULL, which marks a run without an error.
    if (run.error_key) q->bind(8, *run.error_key); else q->bind(8);
    q->bind(9, trigger);
    q->exec();
    tx.commit();
  });
  // Only the scheduled trigger is audited here. A run of three events gives "outcome=ok,
  // events=3"; a failed one also gets its error key appended.
  if (trigger == "scheduled") {
    std::string details = "outcome=" + run.status + ", events=" + std::to_string(run.processed);
    if (run.error_key) details += ", error=" + *run.error_key;
    storage::record_audit_event(pool, company_id, "integration.sync", "integration", integration.id, details);
  }
}

}  // namespace

SyncOutcome run_integration_sync(storage::Pool& pool, const IntegrationsContext& integrations,
                                 const ProviderRegistry& registry, const std::string& integration_id,
                                 const std::string& company_id, const std::string& trigger) {
  const Integration integration = require_integration(integrations, integration_id, company_id);
  if (!integration.enabled) fail(ErrorKind::Config, "integration disabled");
  const IntegrationProvider& provider = registry.get(integration.provider);
  const Json credentials = load_integration_credentials(integrations, integration.id);
  warn_on_unfitting_config(integration);

  const std::string started_at = now_text();
  // The context holds references, so integration, credentials and company_id must outlive the call
  // to sync, as they do here. Its deadline is set by the default member value at this point, so
  // the loading above does not use up the sync's time.
  const SyncContext context{integrations, integration.id, company_id, integration.config, credentials,
                            integration.last_cursor, integration.sandbox};
  RunRecord run;
  std::optional<SyncOutcome> outcome;
  std::optional<IntegrationError> failure;
  // Failures are held in a variable instead of leaving at once, so that the run is recorded before
  // the caller sees the error.
  try {
    outcome = provider.sync(context);
    // Only processed events count: 0 processed and 5 skipped is still "no_changes".
    run.status = outcome->events_processed == 0 ? "no_changes" : "ok";
    run.cursor = outcome->new_cursor;
    run.processed = outcome->events_processed;
  } catch (const IntegrationError& e) {
    failure = e;
  } catch (const std::exception& e) {
    // Other exceptions are wrapped as a Provider error, so they too get an error key and the
    // caller receives one error type for a failed sync.
    failure = IntegrationError(ErrorKind::Provider, e.what());
  }
  if (failure) {
    run.status = "error";
    run.error_key = error_key(failure->kind);
    core::log::errorf(kLogTarget, "sync {} ({}) failed: {}", integration.id, integration.provider, display(*failure));
  }
  record_run(integrations.pool ? *integrations.pool : pool, integration, company_id, trigger, started_at, run);
  if (failure) throw *failure;
  // Reached after "no_changes" as well, so drafts left pending by earlier runs are tried again
  // even when this one brought nothing new.
  const std::size_t confirmed = auto_confirm_drafts(pool, integration.id, company_id);
  if (confirmed > 0) {
    core::log::infof(kLogTarget, "auto-confirmed {} drafts for integration {}", confirmed, integration.id);
  }
  return *outcome;
}

// Works in two phases: collect the pending drafts, then confirm them one by one. The braces of the
// first try block end the queries and give up the connection before confirm_draft is handed the
// pool.
std::size_t auto_confirm_drafts(storage::Pool& pool, const std::string& integration_id, const std::string& company_id) {
  struct Pending {
    std::string id;
    std::optional<std::string> confidence;
  };
  AutoConfirmMode mode = AutoConfirmMode::Never;
  std::vector<Pending> pending;
  try {
    auto conn = pool.acquire();
    storage::CachedQuery q(conn, "SELECT config_json, sync_journal_id FROM integrations WHERE id = ?1 AND company_id = ?2");
    q->bind(1, integration_id);
    q->bind(2, company_id);
    // Without a matching row for this company, or without a sync journal, nothing is booked
    // whatever the mode says.
    if (!q->executeStep() || q->getColumn(1).isNull()) return 0;
    mode = read_auto_confirm_mode(q->getColumn(0).getString());
    if (mode == AutoConfirmMode::Never) return 0;
    storage::CachedQuery d(conn,
                           "SELECT id, match_confidence FROM integration_events WHERE integration_id = ?1 "
                           "AND company_id = ?2 AND match_status = 'pending_review'");
    d->bind(1, integration_id);
    d->bind(2, company_id);
    while (d->executeStep()) {
      std::optional<std::string> confidence;
      if (!d->getColumn(1).isNull()) confidence = d->getColumn(1).getString();
      pending.push_back({d->getColumn(0).getString(), confidence});
    }
  } catch (const std::exception&) {
    // A failed read counts as nothing booked, so a sync that was already recorded as successful
    // still returns its outcome.
    return 0;
  }
  std::size_t count = 0;
  for (const auto& draft : pending) {
    if (!auto_confirms(mode, draft.confidence)) continue;
    try {
      // The count goes up only once confirm_draft has returned. A draft that throws is logged and
      // skipped, and the remaining ones still get their turn.
      confirm_draft(pool, company_id, draft.id, std::nullopt, true);
      ++count;
    } catch (const IntegrationError& e) {
      core::log::warnf(kLogTarget, "auto-confirm: draft {} for integration {} failed: {}", draft.id, integration_id,
                       display(e));
    } catch (const std::exception& e) {
      core::log::warnf(kLogTarget, "auto-confirm: draft {} for integration {} failed: {}", draft.id, integration_id,
                       e.what());
    }
  }
  return count;
}

std::vector<DueIntegration> list_due(storage::Pool& pool, core::Timestamp now) {
  std::vector<DueIntegration> out;
  auto conn = pool.acquire();
  // Not limited to one company: the scheduled pass covers every enabled integration in the table.
  storage::CachedQuery q(conn, std::string("SELECT ") + kIntegrationColumns + " FROM integrations WHERE enabled = 1");
  while (q->executeStep()) {
    Integration integration;
    try {
      integration = map_integration_row(*q);
    } catch (const IntegrationError& e) {
      // One unreadable row must not keep every other integration from its syncs.
      core::log::warnf(kLogTarget, "integrations_loop: integration {} skipped: {}", q->getColumn(0).getString(),
                       display(e));
      continue;
    }
    // Starts as due, so a missing or unparsable last_sync_at leads to a sync, which then writes a
    // fresh time.
    bool due = true;
    if (integration.last_sync_at) {
      if (const auto last = core::parse_rfc3339(*integration.last_sync_at)) {
        // The cast drops part minutes: with an interval of 15, a gap of 14 min 59 s counts as 14
        // and is not yet due. A last sync later than now gives zero or a negative number, so a
        // positive interval is not reached.
        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - *last).count();
        due = minutes >= integration.sync_interval_minutes;
      }
    }
    if (due) out.push_back({integration.id, integration.company_id, integration.provider});
  }
  return out;
}

void run_due_integrations(const IntegrationsContext& integrations, core::Timestamp now) {
  // Without providers each sync would end in UnknownProvider, so the pass stops before it touches
  // the database.
  if (!integrations.registry || integrations.registry->size() == 0) return;
  std::vector<DueIntegration> due;
  try {
    // The list is complete before the first sync starts, and now is fixed for the whole pass, so a
    // slow sync does not add integrations to it.
    due = list_due(*integrations.pool, now);
  } catch (const std::exception& e) {
    core::log::warnf(kLogTarget, "integrations_loop: list_due failed: {}", e.what());
    return;
  }
  if (!due.empty()) core::log::infof(kLogTarget, "integrations_loop: {} integratie(s) due voor sync", due.size());
  for (const auto& d : due) {
    try {
      run_integration_sync(*integrations.pool, integrations, *integrations.registry, d.id, d.company_id, "scheduled");
    } catch (const IntegrationError& e) {
      core::log::warnf(kLogTarget, "integrations_loop: sync {} ({}) failed: {}", d.id, d.provider, display(e));
    } catch (const std::exception& e) {
      core::log::warnf(kLogTarget, "integrations_loop: sync {} ({}) failed: {}", d.id, d.provider, e.what());
    }
  }
}

}  // namespace morvinta::integrations
