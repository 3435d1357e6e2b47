/*
 * Builds the server's periodic jobs and keeps each running on a thread of its own.
 * background_loops wraps the job functions into endless bodies by way of periodic, and
 * BackgroundTasks::spawn runs a body under supervise_background_task. An exception that leaves a
 * pass ends the body; the supervisor logs it, waits and starts the same body afresh. A stop
 * request reaches supervisor and body through one stop_token and is noticed between passes and
 * during waits, so a pass under way is not cut short by the loop.
 */
#include "server/background.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/log.hpp"
#include "modules/auth/session_cleanup.hpp"
#include "modules/settings/backups.hpp"
#include "modules/templates/recurring.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "modules/access/integrity.hpp"
#include "modules/mail/weekly_summary.hpp"
#include "modules/mailbox/poll.hpp"
#include "modules/vat/deadline_reminder.hpp"
#include "modules/integrations/runner.hpp"
#include "storage-sqlite/settings.hpp"

namespace morvinta::server {

namespace {

constexpr std::string_view kTarget = "morvinta::jobs";

using std::chrono::seconds;

// A loop that waits `first`, then runs `pass` and waits what it returns.
LoopBody periodic(const Sleeper& sleep, std::chrono::milliseconds first,
                  std::function<std::chrono::milliseconds()> pass) {
  // The sleeper is copied into the body, since the caller's LoopInputs may be gone by the time the
  // thread runs. The first wait belongs to each start of the body, not just to the first one: when
  // a session cleanup throws, the next try comes after the restart delay of 60 s plus another 3600
  // s.
  return [sleep, first, pass = std::move(pass)](std::stop_token stop) {
    if (first.count() > 0 && !sleep(stop, first)) return;
    while (!stop.stop_requested()) {
      const auto next = pass();
      if (!sleep(stop, next)) return;
    }
  };
}

std::chrono::milliseconds fixed(std::chrono::seconds pause) { return pause; }

// Books the due recurring templates of every company that has any; one
// company's failure does not keep the others from their bookings.
void run_recurring_templates_everywhere(storage::Pool& pool) {
  // The ids are collected before any booking is made, and the lease ends with the lambda, so this
  // function holds no connection while the bookings use the same pool. A failure of this query is
  // not caught here: it ends the pass and reaches the supervisor.
  const auto companies = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, "SELECT DISTINCT company_id FROM booking_templates WHERE is_recurring = 1");
    std::vector<std::string> out;
    while (q->executeStep()) out.push_back(q->getColumn(0).getString());
    return out;
  });
  // Taken once, so that all companies are booked for the same day even when the run passes
  // midnight.
  const core::Date today = core::local_date(core::now());
  for (const auto& company : companies) {
    try {
      templates::run_recurring_for_company(pool, company, today, templates::RefusedTemplates::Pause);
    } catch (const std::exception& e) {
      core::log::errorf(kTarget, "recurring bookings of company {} failed: {}", company, e.what());
    }
  }
}

}  // namespace

bool sleep_for(std::stop_token stop, std::chrono::milliseconds d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // Nothing notifies this local condition variable, and the predicate stays false, so a spurious
  // wake-up goes back to waiting. Only the timeout or the stop token ends the wait; a stop
  // requested beforehand ends it at once.
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

void supervise_background_task(const std::string& name, const LoopBody& body, std::stop_token stop,
                               std::chrono::milliseconds restart_delay) {
  while (!stop.stop_requested()) {
    try {
      body(stop);
      // A body that returns because of a stop has ended as intended, so no restart is logged.
      if (stop.stop_requested()) return;
      core::log::infof(kTarget, "background-task '{}' returned normally — restart in 60s", name);
    } catch (const std::exception& e) {
      core::log::errorf(kTarget, "background-task '{}' panicked: {} — restart in 60s", name, e.what());
    } catch (...) {
      core::log::errorf(kTarget, "background-task '{}' panicked: unknown failure — restart in 60s", name);
    }
    if (!sleep_for(stop, restart_delay)) return;
  }
}

std::vector<BackgroundLoop> background_loops(const LoopInputs& in) {
  auto pool = in.pool;
  const Sleeper& sleep = in.sleep;
  std::vector<BackgroundLoop> loops;
  // Backups: no first delay; the interval is read after every pass. The
  // first pass of this process is its start-up backup.
  auto first_pass = std::make_shared<std::atomic<bool>>(true);
  loops.push_back({"backup_loop", periodic(sleep, seconds(0), [pool, first_pass] {
                     // The exchange gives true once per call of background_loops, and it happens
                     // before the backup starts. If the start-up backup throws, the next try
                     // therefore runs as Scheduled.
                     settings::run_backup_pass(*pool, core::now(),
                                               first_pass->exchange(false) ? settings::BackupKind::StartUp
                                                                           : settings::BackupKind::Scheduled);
                     return std::chrono::milliseconds(seconds(settings::backup_interval_hours(*pool) * 3600));
                   })});
  loops.push_back({"recurring_loop", periodic(sleep, seconds(10), [pool] {
                     run_recurring_templates_everywhere(*pool);
                     return fixed(seconds(3600));
                   })});
  loops.push_back({"session_cleanup_loop", periodic(sleep, seconds(3600), [pool] {
                     auth::delete_expired_sessions(*pool, core::now());
                     return fixed(seconds(3600));
                   })});
  loops.push_back({"notification_loop", periodic(sleep, seconds(300), [pool] {
                     vat::send_vat_deadline_reminder(*pool, core::local_date(core::now()));
                     return fixed(seconds(21600));
                   })});
  loops.push_back({"mailbox_loop", periodic(sleep, seconds(60), [pool] {
                     const std::int64_t minutes = mailbox::poll_all_mailboxes(*pool);
                     // The poll decides its own next wait in minutes, with one minute as the
                     // floor: 15 gives 900 s, while 0 gives 60 s instead of a loop without pause.
                     return std::chrono::milliseconds(seconds(std::max<std::int64_t>(1, minutes) * 60));
                   })});
  loops.push_back({"integrity_loop", periodic(sleep, seconds(300), [pool] {
                     access::run_integrity_check(*pool);
                     return fixed(seconds(86400));
                   })});
  loops.push_back({"weekly_summary_loop", periodic(sleep, seconds(300), [pool] {
                     mail::send_due_weekly_summaries(*pool, core::now());
                     return fixed(seconds(3600));
                   })});
  loops.push_back({"integrations_loop", periodic(sleep, seconds(60), [integrations = in.integrations] {
                     // Without integrations the pass does nothing but still waits; returning from
                     // the body instead would make the supervisor log and restart it again and
                     // again.
                     if (integrations) integrations::run_due_integrations(*integrations, core::now());
                     return fixed(seconds(300));
                   })});
  return loops;
}

void BackgroundTasks::spawn(std::string name, LoopBody body, std::chrono::milliseconds restart_delay) {
  threads_.emplace_back([name = std::move(name), body = std::move(body), restart_delay](std::stop_token stop) {
    supervise_background_task(name, body, stop, restart_delay);
  });
}

BackgroundTasks::~BackgroundTasks() {
  // All threads are told to stop before the vector's destruction joins them one by one. Left to
  // the jthread destructors, each stop would be requested only after the previous thread had
  // ended, and the waits would add up.
  for (auto& t : threads_) t.request_stop();
}

}  // namespace morvinta::server
