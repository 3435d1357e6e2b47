#include "server/startup.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <source_location>
#include <string_view>
#include <thread>

#include <signal.h>

#include "http/admission.hpp"
#include "http/api_router.hpp"
#include "http/app_state.hpp"
#include "http/connection_places.hpp"
#include "http/http_server.hpp"
#include "storage-sqlite/integration_error.hpp"
#include "storage-sqlite/master_key.hpp"
#include "modules/integrations/registry.hpp"
#include "modules/access/catalogue.hpp"
#include "modules/approvals/engine.hpp"
#include "modules/vat/return_accounts.hpp"
#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "storage-sqlite/first_admin.hpp"
#include "storage-sqlite/integrity.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/seeds.hpp"
#include "server/background.hpp"
#include "server/config_env.hpp"
#include "server/database_lock.hpp"
#include "server/http_app.hpp"
#include "server/interrupted_writes.hpp"
#include "server/logging.hpp"
#include "server/restart.hpp"
#include "server/restore.hpp"
#include "server/route_modules.hpp"
#include "server/leftovers.hpp"
#include "server/stop_signals.hpp"

namespace morvinta::server {

namespace {

constexpr std::string_view kTarget = "morvinta";

// A step that cannot go on: the message goes to standard error only (never
// to the log) and the process ends with 101.
[[noreturn]] void fatal(std::string_view message, std::string_view detail,
                        std::source_location where = std::source_location::current()) {
  std::fprintf(stderr, "%.*s: %.*s\n  at %s:%u\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(detail.size()), detail.data(), where.file_name(), where.line());
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(101);
}

std::string sqlite_debug(const std::exception& e) { return core::debug_quote(e.what()); }

// How long a stop (a signal or a restart) lets the requests in flight run.
constexpr auto kStopGrace = std::chrono::seconds(10);

// The database file to lock: none for a database in memory.
std::string database_lock_file(const std::string& database_url) {
  try {
    const auto options = storage::parse_database_url(database_url);
    // An immutable file is written by no one.
    if ((options.flags & SQLite::OPEN_MEMORY) != 0 || options.path == ":memory:" || options.immutable) return {};
    return options.path;
  } catch (const std::exception&) {
    return {};  // the pool refuses it with its own message
  }
}

}  // namespace

void prepare_database(storage::Pool& pool, const std::string& database_url) {
  // The books hold bookings and master-data changes through the approvals
  // module's engine and gate.
  approvals::install_approval_hooks();
  // A filed VAT return refuses a booking's move only where the booking
  // holds a line the returns read; the VAT module knows which.
  vat::install_return_accounts_reader();

  // 8-9. Schema and integrity report. The long writes a killed earlier run
  // left half done are taken back first, before anything reads the books or
  // the seeds fill in a company such a write made.
  storage::migrate(pool);
  take_back_interrupted_writes(pool);
  if (const auto orphans = storage::check_company_integrity(pool); orphans > 0) {
    core::log::warnf(kTarget,
                     "Found {} rows with a company_id that no longer matches any company. Review the warnings above.",
                     orphans);
  }

  // 10. The fixed companies.
  try {
    storage::ensure_company(pool, "default", "Mijn Administratie");
  } catch (const std::exception& e) {
    fatal("Failed to create default company", sqlite_debug(e));
  }
  try {
    storage::ensure_company(pool, "system", "System");
  } catch (const std::exception& e) {
    fatal("Failed to create system company", sqlite_debug(e));
  }

  // 11-13. Seeds; a failing seed stops silently.
  storage::seed_bank_profiles(pool);
  storage::seed_settings(pool);
  try {
    access::seed_permissions_and_groups(pool);
  } catch (const std::exception&) {
    // Like the other seeds: what was written stays, start-up goes on.
  }

  // 14. The first administrator.
  storage::FirstAdminConfig admin;
  admin.admin_password = env_var("ADMIN_PASSWORD");
  admin.single_user = storage::single_user_mode_on(env_var("MORVINTA_SINGLE_USER"));
  admin.database_url = database_url;
  if (auto failure = storage::bootstrap_first_admin(pool, admin)) fatal(failure->message, failure->detail);
}

namespace {

enum class ServeEnd { Stopped, Restart };

// 15-16. Integrations master key and providers.
std::shared_ptr<integrations::IntegrationsContext> start_integrations(const storage::PoolPtr& pool) {
  auto integrations = std::make_shared<integrations::IntegrationsContext>();
  try {
    integrations->master_key = storage::init_integrations_master_key(*pool);
  } catch (const storage::IntegrationError& e) {
    fatal("integraties: master-key initialisatie mislukt", e.debug());
  } catch (const std::exception& e) {
    fatal("integraties: master-key initialisatie mislukt", core::debug_quote(e.what()));
  }
  integrations->pool = pool;
  integrations->registry =
      std::make_shared<const integrations::ProviderRegistry>(integrations::build_provider_registry());
  return integrations;
}

// 18-20. Rate limiters, single-user flag, application state.
http::AppState application_state(const storage::PoolPtr& pool,
                                 std::shared_ptr<const integrations::IntegrationsContext> integrations,
                                 std::shared_ptr<http::AuditQueue> audit) {
  http::AppState state;
  state.pool = pool;
  state.login_limiter = std::make_shared<http::RateLimiter>(5, 15);
  state.action_limiter = std::make_shared<http::RateLimiter>(20, 5);
  state.single_user = storage::single_user_mode_on(env_var("MORVINTA_SINGLE_USER"));
  if (state.single_user) {
    core::log::info(kTarget, "Single-user mode enabled (MORVINTA_SINGLE_USER): login screen will be bypassed");
  }
  state.integrations = std::move(integrations);
  state.audit = std::move(audit);
  state.started_at = std::chrono::system_clock::now();
  return state;
}

// 24. The connection places the descriptors allow, the idle time-out and
// the header a reverse proxy names its client in.
http::HttpServer::Options server_options(unsigned long descriptor_limit) {
  http::HttpServer::Options options;
  const auto places = http::ConnectionPlaces::for_descriptors(descriptor_limit);
  options.max_connections = places.connections;
  options.reserved_connections = places.reserved;
  options.max_connections_per_address = places.per_address;
  if (!http::ConnectionPlaces::proxy_fits(places)) {
    core::log::warnf(kTarget,
                     "The descriptor limit of {} leaves {} connection places, too few for a reverse proxy's {} "
                     "connections: raise it (ulimit -n) to at least {}",
                     descriptor_limit, places.connections, http::kProxyConnections,
                     http::ConnectionPlaces::descriptors_for_proxy());
  }
  options.idle_timeout = resolve_idle_timeout();
  // Believing the wrong header would let a client name its own address.
  const auto proxy_header = env_var("MORVINTA_PROXY_HEADER").value_or("");
  const auto forwarded_by = parse_proxy_header(proxy_header);
  if (!forwarded_by) {
    fatal("MORVINTA_PROXY_HEADER must name the header the reverse proxy writes: X-Forwarded-For or X-Real-IP",
          core::debug_quote(proxy_header));
  }
  options.forwarded_by = *forwarded_by;
  return options;
}

// 23. Where the server listens (the bound port, also when 0 was asked).
void log_listening(ListenAddress bound) {
  if (bound.is_loopback()) {
    core::log::infof(kTarget, "Server listening on http://{}", bound.display());
    core::log::infof(kTarget, "Open http://{} in your browser", bound.display());
  } else {
    core::log::warnf(kTarget,
                     "Server bound on {} (not loopback) — exposed to network. Use a reverse proxy with TLS for remote "
                     "access. Set MORVINTA_BIND=127.0.0.1 to restrict to localhost-only.",
                     bound.display());
  }
}

// How serving ended: stopped by a signal or otherwise, or asked to
// restart. Every answered change has queued its audit row: all are written.
// REQUIRES: `drained` read only once the watch that sets it has been joined.
ServeEnd serving_ended(const std::atomic<bool>& signalled, const std::atomic<bool>& drained,
                       http::RestartSignal& restart, std::jthread& signal_watch, std::jthread& restart_watch,
                       http::AuditQueue& audit) {
  if (signalled) {
    signal_watch.join();
    audit.close();
    if (!drained) {
      core::log::warnf(kTarget, "stop: requests still running after {} s; ending without them", kStopGrace.count());
      std::_Exit(1);
    }
    core::log::info(kTarget, "Stopped");
    return ServeEnd::Stopped;
  }
  if (!restart.requested()) {
    audit.close();
    return ServeEnd::Stopped;
  }
  restart_watch.join();
  audit.close();
  if (!drained) {
    // A request that does not end would hold the orderly stop forever.
    core::log::warn(kTarget, "restart: requests still running after 10 s; restarting without waiting for them");
    std::_Exit(exec_self());
  }
  // Leaving serve() stops and joins the loops, then closes the pool.
  return ServeEnd::Restart;
}

// Steps 15 to 25 on the prepared database, until the server stops. Every
// holder of the pool lives in here, so that it is closed when this returns.
ServeEnd serve(storage::PoolPtr pool, const std::string& database_file, unsigned long descriptor_limit) {
  const auto integrations = start_integrations(pool);

  // 17. The supervised background loops.
  BackgroundTasks tasks;
  for (auto& loop : background_loops({pool, integrations, database_file})) {
    tasks.spawn(std::move(loop.name), std::move(loop.body));
  }

  const auto audit = std::make_shared<http::AuditQueue>(pool);
  http::AppState state = application_state(pool, integrations, audit);

  // 21. The served application; its restart route sets `restart`.
  const auto restart = std::make_shared<http::RestartSignal>();
  auto admission_state = std::make_shared<const http::AppState>(state);
  const http::Router app = build_http_app(http::build_api_router(std::move(state), route_modules(restart)), resolve_docs_dir(),
                                         resolve_static_dir());

  // 22. Where to listen.
  const auto address = resolve_listen_address();
  if (!address) {
    fatal("MORVINTA_BIND must be a valid IP address (e.g. 127.0.0.1 or 0.0.0.0)",
          core::debug_quote("invalid IP address syntax"));
  }

  // 24. Bind first, so that "listening" is only ever logged when it is true.
  auto options = server_options(descriptor_limit);
  http::serve_app(options, app, std::move(admission_state));
  http::HttpServer server(
      [&app](http::Request& request) {
        http::RequestContext ctx{request, nullptr, {}, request.path};
        return app.handle(ctx);
      },
      std::move(options));
  try {
    server.bind(address->ip, address->port);
  } catch (const std::exception& e) {
    fatal("Failed to bind address", core::debug_quote(e.what()));
  }
  ListenAddress bound = *address;
  bound.port = server.port();
  log_listening(bound);

  // A restart asked for by a request: stop accepting and let the running
  // requests finish (10 s at most), then leave the serving loop.
  std::atomic<bool> drained = false;
  std::jthread restart_watch([&server, &drained, restart](std::stop_token stop) {
    if (!restart->wait(stop)) return;
    drained = server.shutdown(kStopGrace);
  });
  // SIGTERM or SIGINT: the same orderly stop, then the process ends.
  std::atomic<bool> signalled = false;
  std::jthread signal_watch([&server, &drained, &signalled](std::stop_token stop) {
    StopSignals signals;
    const int signal_number = signals.wait(stop);
    if (signal_number == 0) return;
    core::log::infof(kTarget, "Received {}: stopping (requests in flight may take {} s)",
                     signal_number == SIGINT ? "SIGINT" : "SIGTERM", kStopGrace.count());
    signalled = true;
    drained = server.shutdown(kStopGrace);
  });

  // 25. Serve until the process ends or restarts.
  try {
    server.run();
  } catch (const std::exception& e) {
    fatal("Server error", core::debug_quote(e.what()));
  }
  return serving_ended(signalled, drained, *restart, signal_watch, restart_watch, *audit);
}

}  // namespace

int run_process(const StartHooks& hooks) {
  // SQLite's memory statistics take one global mutex on every allocation,
  // which concurrent reads then queue on; nothing here reads them. Only
  // possible before SQLite initialises.
  const bool memstatus_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  // Every connection is a descriptor: the soft limit (often 1,024) would let
  // idle sockets lock everyone out.
  const unsigned long descriptor_limit = raise_descriptor_limit();

  // 3-4. Configuration, then the log.
  load_config_env();
  init_logging();

  if (!memstatus_off) core::log::warn(kTarget, "SQLite's memory statistics could not be turned off");

  // 5. The database URL and its folder.
  core::log::infof(kTarget, "Morvinta v{} starting...", core::kProgramVersion);
  const std::string database_url = configured_database_url();
  if (database_url.size() >= 9 && database_url.rfind("sqlite:./", 0) == 0) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(database_url.substr(7)).parent_path(), ec);
  }
  const std::string database_file = storage::database_file_path(database_url);

  // One server per database, before anything reads or moves it: a second
  // one would take back the first one's writes under way as left over.
  DatabaseLock database_lock;
  const std::string locked_file = database_lock_file(database_url);
  const auto refuse_if_held = [](const std::optional<std::string>& held) {
    if (!held) return;
    core::log::errorf(kTarget, "Not starting: {}", *held);
    fatal("Another Morvinta server uses this database; stop it first", core::debug_quote(*held));
  };
  refuse_if_held(database_lock.take(locked_file));

  // 6. A restore prepared by the previous process.
  activate_pending_restore(database_file);

  // 7. The connection pool.
  storage::PoolPtr pool;
  storage::PoolSettings pool_settings;
  if (hooks.pool_settings) hooks.pool_settings(pool_settings);
  try {
    pool = storage::Pool::connect(database_url, pool_settings);
  } catch (const std::exception& e) {
    fatal("Failed to connect to database", sqlite_debug(e));
  }
  if (hooks.pool_opened) hooks.pool_opened(*pool);
  // The file itself once more: a restore may have put another in place, or
  // the pool made it.
  refuse_if_held(database_lock.hold_file(locked_file));
  if (!database_lock.unlocked().empty()) {
    core::log::warnf(kTarget, "The database is not locked against a second server: {}", database_lock.unlocked());
  }

  // 8-14. Schema, integrity report, seeds and the first administrator.
  prepare_database(*pool, database_url);

  // What a killed earlier run left behind (work files, backup snapshots):
  // before anything of this run makes work files, the background loops (a
  // backup at start) among them.
  remove_leftovers(*pool);

  const std::weak_ptr<storage::Pool> closed_pool = pool;
  if (serve(std::move(pool), database_file, descriptor_limit) == ServeEnd::Stopped) return 0;
  if (!closed_pool.expired()) core::log::warn(kTarget, "restart: the database pool is still in use");
  return exec_self();
}

}  // namespace morvinta::server
