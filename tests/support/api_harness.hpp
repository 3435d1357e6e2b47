#pragma once
// The API router served in-process by the real HTTP server on 127.0.0.1,
// over a temporary database prepared as start-up prepares it. Tests mount
// route modules of their own beside the real ones.
#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/password.hpp"
#include "http/app_state.hpp"
#include "http/http_server.hpp"
#include "http/router.hpp"
#include "modules/integrations/registry.hpp"
#include "support/process.hpp"
#include "support/test_server.hpp"

namespace morvinta::harness {

struct ApiHarnessOptions {
  std::vector<std::pair<std::string, http::Router>> modules;
  bool single_user = false;
  // The providers the server knows; none: the eleven of the program.
  std::shared_ptr<const integrations::ProviderRegistry> providers;
  // The password gate's room; none: the program's.
  std::optional<core::PasswordGate::Limits> gate;
  // The server's connection places (all, reserved, per address); none: the
  // server's defaults.
  std::optional<std::array<std::size_t, 3>> places;
  // What requests not yet whole may hold in all; none: the server's default.
  std::optional<std::uint64_t> unfinished_memory;
  // The server's I/O threads; none: one per core.
  std::optional<std::size_t> io_threads;
  // The database as an earlier build left it, as SQL (an SQLite dump): the
  // server starts on it as this build's start does on such a file.
  std::optional<std::string> database_sql;
};

class ApiHarness {
 public:
  explicit ApiHarness(ApiHarnessOptions options = {});
  ~ApiHarness();

  storage::Pool& pool() { return *pool_; }
  const http::AppState& state() const { return *state_; }
  const integrations::IntegrationsContext& integrations() const { return *state_->integrations; }
  HttpClient client() const { return HttpClient("127.0.0.1", server_->port()); }
  std::uint16_t port() const { return server_->port(); }
  // Waits until the queued audit records have been written.
  void drain() { audit_->drain(); }

  // Rows for tests: a user in groups ("company", "Admin") and tied to companies.
  std::string add_user(const std::string& username, const std::vector<std::pair<std::string, std::string>>& groups = {},
                       const std::vector<std::string>& companies = {}, bool active = true);
  // Stores the hash of `password` as the user's.
  void set_password(const std::string& user_id, const std::string& password);
  // A session of the user, expiring `lifetime` from now.
  std::string add_session(const std::string& user_id, std::chrono::seconds lifetime = std::chrono::hours(1),
                          bool verified = true);
  // The x-session-id header of a new session of the user; with `json` also
  // the JSON content type.
  HeaderList session_headers(const std::string& user_id, bool json = false);
  // An API key of the user for a company; returns the raw key.
  std::string add_api_key(const std::string& user_id, const std::string& company_id, bool with_prefix = true);
  void add_company(const std::string& id);
  // The companies, then the permission catalogue and the standard groups of
  // every company (Admin, Boekhouder, Readonly, ...).
  void add_companies_with_groups(const std::vector<std::string>& ids);
  // Applies a chart template (the general chart unless told) to the
  // company through the route, as `user_id`; a refusal fails the test.
  void apply_chart(const std::string& company, const std::string& user_id, const std::string& template_id = "algemeen");
  // Sets a company's setting, replacing any value it had.
  void set_setting(const std::string& company, const std::string& key, const std::string& value);
  void exec(const std::string& sql);
  // Marks the VAT return of June of each calendar year filed, so that the
  // company's stored fiscal year holding that month holds something and
  // stands when the start month changes (a year holding nothing follows
  // it).
  void hold_years(const std::string& company, const std::vector<int>& years);
  // The first column of the first row as a number (NULL and no row read as 0).
  std::int64_t count(const std::string& sql);
  // Every row of every table but the audit trail (and its head) and the
  // sessions, in order: equal before and after a call that changed nothing.
  std::string database();

 private:
  TempDir dir_;
  storage::PoolPtr pool_;
  std::shared_ptr<http::AuditQueue> audit_;
  std::shared_ptr<const http::AppState> state_;
  http::Router app_;
  std::unique_ptr<http::HttpServer> server_;
  std::thread thread_;
  std::atomic<int> counter_{0};  // tests call the harness from several threads
};

}  // namespace morvinta::harness
