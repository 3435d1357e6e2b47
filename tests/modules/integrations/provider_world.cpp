/*
 * Runs a provider's integration against a local fake and gives tests a handle on both ends.
 * Building a world sets the environment variables first, then starts the fake and the API, and
 * last sends the log to a temporary file of its own. Integrations are created, synced and tested
 * through the HTTP API, while cursors and consents are read or written straight in the database.
 * Teardown runs the other way: the log lets go of the file, the file is removed, and the variables
 * are unset last.
 */
#include "provider_world.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <fstream>
#include <sstream>

#include "core/log.hpp"
#include "core/random_id.hpp"
#include "modules/integrations/psd2.hpp"

namespace morvinta::integrations_test {

namespace {

// The random part of the name keeps worlds in test processes that run side by side from writing to
// one file.
std::filesystem::path install_log_file() {
  const auto path = std::filesystem::temp_directory_path() / ("morvinta-provider-log-" + core::random_uuid_v4());
  core::log::install(core::log::Filter::default_filter(), std::fopen(path.c_str(), "w"), true);
  return path;
}

}  // namespace

MockProviderEnvironment::MockProviderEnvironment() {
  // The last argument overwrites a value already present, so the outer environment can't change
  // what the tests see.
  setenv("MORVINTA_ALLOW_MOCK_BASE_URL", "1", 1);
  setenv("MORVINTA_PROVIDER_TIMEOUT_SECONDS", "1", 1);
}

MockProviderEnvironment::~MockProviderEnvironment() {
  unsetenv("MORVINTA_ALLOW_MOCK_BASE_URL");
  unsetenv("MORVINTA_PROVIDER_TIMEOUT_SECONDS");
}

// The members are built before this body runs, so what the fake and the API log while starting
// doesn't reach the file.
ProviderWorld::ProviderWorld() { log_path_ = install_log_file(); }

ProviderWorld::~ProviderWorld() {
  core::log::install(core::log::Filter::default_filter(), nullptr, true);
  // With an error code the removal can't throw, which in a destructor would end the process.
  std::error_code ignored;
  std::filesystem::remove(log_path_, ignored);
}

std::string ProviderWorld::add(const std::string& provider, const Json& credentials, Json config, bool sandbox) {
  // Replaces any address the caller put in `config`, so requests go to this world's fake.
  config["mock_base_url"] = fake.url();
  // The counter is shared by all worlds in the process, so names never repeat: "tink" and then
  // "yapily" give tink1 and yapily2.
  static int n = 0;
  return w.create({{"provider", provider},
                   {"name", provider + std::to_string(++n)},
                   {"sandbox", sandbox},
                   {"credentials", credentials},
                   {"config", config},
                   {"sync_journal_id", "MEM"}});
}

HttpResult ProviderWorld::sync(const std::string& id) {
  return w.post("/api/v1/integrations/sync?company_id=acme&id=" + id, Json(nullptr));
}

HttpResult ProviderWorld::test(const std::string& id) {
  return w.post("/api/v1/integrations/test?company_id=acme&id=" + id, Json(nullptr));
}

// No value writes SQL NULL. Both strings are pasted into the statement as they are, so neither may
// contain a single quote.
void ProviderWorld::set_cursor(const std::string& id, const std::optional<std::string>& cursor) {
  w.api.exec("UPDATE integrations SET last_cursor = " + (cursor ? "'" + *cursor + "'" : std::string("NULL")) +
             " WHERE id = '" + id + "'");
}

std::string ProviderWorld::cursor(const std::string& id) {
  return w.text("SELECT last_cursor FROM integrations WHERE id = '" + id + "'");
}

std::string ProviderWorld::add_consent(const std::string& id, const std::string& provider, const std::string& bank_id,
                                       const std::string& token, const std::string& created_at,
                                       const std::string& expires_at) {
  // The id is made before the token is sealed because sealing takes it too; the row must be stored
  // under that same id.
  const std::string consent = "psd2_" + core::random_uuid_v4();
  const std::string sealed = integrations::seal_consent_token(w.api.integrations().master_key, consent, token);
  auto conn = w.api.pool().acquire();
  SQLite::Statement q(conn.db(),
                      "INSERT INTO psd2_consents (id, company_id, integration_id, provider, bank_id, "
                      "external_consent_id, state, status, expires_at, created_at, updated_at) "
                      "VALUES (?1, 'acme', ?2, ?3, ?4, ?5, ?6, 'active', ?7, ?8, ?8)");
  q.bind(1, consent);
  q.bind(2, id);
  q.bind(3, provider);
  q.bind(4, bank_id);
  q.bind(5, sealed);
  q.bind(6, integrations::generate_hex_token());
  q.bind(7, expires_at);
  q.bind(8, created_at);
  q.exec();
  return consent;
}

std::string ProviderWorld::log() const {
  std::ifstream in(log_path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace morvinta::integrations_test
