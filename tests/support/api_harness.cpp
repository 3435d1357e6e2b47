/*
 * Runs the program's API inside the test process over a database file in a temporary directory.
 * The constructor prepares that file, puts the shared state together, builds the router from it
 * and starts the HTTP server on a thread of its own. The helpers then put rows into the same
 * database, mostly by direct SQL through the pool, so that requests sent with a client find them.
 * The pool and the audit queue are shared between the helpers and the server. The destructor ends
 * the server and its thread before it closes the queue and reads the pool's lease faults.
 */
#include "support/api_harness.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "http/admission.hpp"
#include "http/api_router.hpp"
#include "modules/access/catalogue.hpp"
#include "core/dates.hpp"
#include "core/password.hpp"
#include "storage-sqlite/seeds.hpp"
#include "server/route_modules.hpp"
#include "server/startup.hpp"

namespace morvinta::harness {

ApiHarness::ApiHarness(ApiHarnessOptions options) {
  const std::string url = "sqlite:" + (dir_ / "api.db").string();
  // The dump goes in through a plain SQLite connection that is closed again before the pool opens
  // the file, so that prepare_database meets the old tables and not a half-loaded file.
  if (options.database_sql) {
    sqlite3* db = nullptr;
    char* error = nullptr;
    const int opened = sqlite3_open((dir_ / "api.db").string().c_str(), &db);
    // When the open fails, its code is carried on in place of the load's, so that the one check
    // below covers both steps; error is then still null and the message comes from the handle.
    const int loaded = opened == SQLITE_OK ? sqlite3_exec(db, options.database_sql->c_str(), nullptr, nullptr, &error)
                                           : opened;
    EXPECT_EQ(loaded, SQLITE_OK) << (error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    // SQLite can hand out a handle even when the open failed, so the close is not tied to success.
    // Both this call and sqlite3_free accept null.
    sqlite3_close(db);
  }
  pool_ = storage::Pool::connect(url);
  server::prepare_database(*pool_, url);

  http::AppState state;
  state.pool = pool_;
  state.login_limiter = std::make_shared<http::RateLimiter>(5, 15);
  state.action_limiter = std::make_shared<http::RateLimiter>(20, 5);
  state.single_user = options.single_user;
  if (options.gate) state.passwords = std::make_shared<core::PasswordGate>(*options.gate);
  audit_ = std::make_shared<http::AuditQueue>(pool_);
  state.audit = audit_;
  state.started_at = std::chrono::system_clock::now();
  auto integrations = std::make_shared<integrations::IntegrationsContext>();
  integrations->pool = pool_;
  integrations->master_key = storage::init_integrations_master_key(*pool_);
  integrations->registry = options.providers ? options.providers
                                             : std::make_shared<const integrations::ProviderRegistry>(
                                                   integrations::build_provider_registry());
  state.integrations = integrations;
  // The copy must be taken before the state is moved into the router further down. Its pointers
  // lead to the same pool, limiters and audit queue as the router's, so tests see what the server
  // uses.
  state_ = std::make_shared<const http::AppState>(state);
  auto modules = server::route_modules();
  // The options came in by value, so the routers can be moved out of them. The test's modules
  // follow the program's in the list.
  for (auto& extra : options.modules) modules.push_back(std::move(extra));
  app_ = http::build_api_router(std::move(state), std::move(modules));

  // Served as the program serves it: bodies only after their head is admitted.
  http::HttpServer::Options server_options;
  // This call gets the options to fill in, so the test's own values are set after it and stand
  // whatever it chose.
  http::serve_app(server_options, app_, state_);
  if (options.unfinished_memory) server_options.unfinished_memory = *options.unfinished_memory;
  if (options.io_threads) server_options.io_threads = *options.io_threads;
  if (options.places) {
    server_options.max_connections = (*options.places)[0];
    server_options.reserved_connections = (*options.places)[1];
    server_options.max_connections_per_address = (*options.places)[2];
  }
  // The handler and the thread below keep a pointer to this harness, so both must have ended
  // before its members go.
  server_ = std::make_unique<http::HttpServer>(
      [this](http::Request& request) {
        http::RequestContext ctx{request, nullptr, {}, request.path};
        return app_.handle(ctx);
      },
      std::move(server_options));
  // Port 0 lets the system pick a free port, so harnesses can run side by side. Binding comes
  // before the thread starts, so port() and client() can be used as soon as the constructor
  // returns.
  server_->bind("127.0.0.1", 0);
  thread_ = std::thread([this] { server_->run(); });
}

// The order matters: stop() lets run() return, and the join waits for that, since destroying a
// thread still joinable ends the process. The queue is closed only then, when the server hands it
// no more records, and the lease faults are read last so that late ones count too.
ApiHarness::~ApiHarness() {
  server_->stop();
  thread_.join();
  audit_->close();
  // No request waited for a connection while it held one (pool.hpp).
  if (pool_->lease_order_faults() > 0) {
    ADD_FAILURE() << pool_->lease_order_faults() << " breach(es) of the lease order, the last: "
                  << pool_->last_lease_order_fault();
  }
}

void ApiHarness::exec(const std::string& sql) {
  auto conn = pool_->acquire();
  conn->exec(sql);
}

void ApiHarness::hold_years(const std::string& company, const std::vector<int>& years) {
  auto conn = pool_->acquire();
  for (const int year : years) {
    // OR IGNORE passes over a row that breaks a uniqueness rule, so marking a year twice is no
    // error.
    SQLite::Statement q(conn.db(),
                        "INSERT OR IGNORE INTO vat_return_status (company_id, fiscal_year, period_type, period_number, "
                        "reference) VALUES (?1, ?2, 'month', 6, 'held')");
    q.bind(1, company);
    q.bind(2, year);
    q.exec();
  }
}

std::int64_t ApiHarness::count(const std::string& sql) {
  auto conn = pool_->acquire();
  SQLite::Statement q(conn.db(), sql);
  return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

// Writes each table as its name on a line, then one line per row with a bar after each value: a
// row of 7 and "a" reads "7|a|". Tables go by name and rows by rowid, so equal contents give equal
// text. A table made WITHOUT ROWID would make the query throw.
std::string ApiHarness::database() {
  auto conn = pool_->acquire();
  std::vector<std::string> tables;
  {
    SQLite::Statement q(conn.db(),
                        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN ('audit_log', "
                        "'audit_chain_head', 'sessions') AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (q.executeStep()) tables.push_back(q.getColumn(0).getString());
  }
  std::string out;
  for (const auto& table : tables) {
    // Table names come from the schema itself.
    SQLite::Statement q(conn.db(), "SELECT * FROM \"" + table + "\" ORDER BY rowid");
    // The name is written for an empty table too, so a table that appears or goes also changes the
    // text.
    out += table + "\n";
    while (q.executeStep()) {
      for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + "|";
      out += "\n";
    }
  }
  return out;
}

void ApiHarness::add_company(const std::string& id) { storage::ensure_company(*pool_, id, id); }

// The company id goes into the query string as it stands, so it must need no escaping. A refusal
// is recorded with the reply's body and the test runs on.
void ApiHarness::apply_chart(const std::string& company, const std::string& user_id, const std::string& template_id) {
  const auto r = client().post_json("/api/v1/coa-templates/apply?company_id=" + company,
                                    {{"company_id", company}, {"template_id", template_id}}, session_headers(user_id));
  EXPECT_EQ(r.status, 200) << r.body;
}

void ApiHarness::add_companies_with_groups(const std::vector<std::string>& ids) {
  for (const auto& id : ids) add_company(id);
  // The seeding is given only the pool, no ids, so the companies must be stored before it runs.
  access::seed_permissions_and_groups(*pool_);
}

void ApiHarness::set_setting(const std::string& company, const std::string& key, const std::string& value) {
  auto conn = pool_->acquire();
  // The upsert changes only the value of a row already there and leaves its other columns alone.
  // It needs a unique index on company_id and key, without which SQLite refuses the statement.
  SQLite::Statement q(conn.db(),
                      "INSERT INTO settings (company_id, key, value) VALUES (?1, ?2, ?3) "
                      "ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value");
  q.bind(1, company);
  q.bind(2, key);
  q.bind(3, value);
  q.exec();
}

// The id follows from the name: "anna" becomes "user-anna", so a test can tell it beforehand. The
// name also serves as the display name, through the second use of ?2.
std::string ApiHarness::add_user(const std::string& username,
                                 const std::vector<std::pair<std::string, std::string>>& groups,
                                 const std::vector<std::string>& companies, bool active) {
  const std::string id = "user-" + username;
  auto conn = pool_->acquire();
  SQLite::Statement u(conn.db(),
                      "INSERT INTO users (id, username, password_hash, display_name, role, active) "
                      "VALUES (?1, ?2, ?3, ?2, 'Boekhouder', ?4)");
  u.bind(1, id);
  u.bind(2, username);
  u.bind(3, "not-a-password-hash");  // sessions are made directly
  u.bind(4, active ? 1 : 0);
  u.exec();
  for (const auto& [company, group] : groups) {
    // The group is looked up by name within its company. Where no such group exists the SELECT
    // gives no row and the user gets no membership, without an error, so the groups must be seeded
    // first.
    SQLite::Statement g(conn.db(),
                        "INSERT INTO user_groups (company_id, user_id, group_id) "
                        "SELECT company_id, ?1, id FROM groups WHERE company_id = ?2 AND name = ?3");
    g.bind(1, id);
    g.bind(2, company);
    g.bind(3, group);
    g.exec();
  }
  for (const auto& company : companies) {
    SQLite::Statement c(conn.db(), "INSERT INTO user_companies (user_id, company_id) VALUES (?1, ?2)");
    c.bind(1, id);
    c.bind(2, company);
    c.exec();
  }
  return id;
}

void ApiHarness::set_password(const std::string& user_id, const std::string& password) {
  auto lease = pool_->acquire();
  SQLite::Statement q(lease.db(), "UPDATE users SET password_hash = ?1 WHERE id = ?2");
  q.bind(1, core::hash_password(password));
  q.bind(2, user_id);
  q.exec();
}

std::string ApiHarness::add_session(const std::string& user_id, std::chrono::seconds lifetime, bool verified) {
  // The counter keeps ids apart when one user gets several sessions, also across threads: the
  // first may be "session-1-user-anna". API keys draw on the same counter, so the numbers can have
  // gaps.
  const std::string id = "session-" + std::to_string(++counter_) + "-" + user_id;
  const auto insert = [&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, ?4)");
    s.bind(1, id);
    s.bind(2, user_id);
    // A negative lifetime gives a session that has already expired.
    s.bind(3, core::format_rfc3339_utc(core::now() + lifetime));
    s.bind(4, verified ? 1 : 0);
    s.exec();
  };
  // On a connection of the test's own, outside the pool: a test may ask for
  // a session while it holds a lease of the pool, which then asks for no
  // second one (the pool's lease order).
  const bool leased = pool_->held_by_this_thread();
  {
    SQLite::Database db(storage::database_file_path(pool_->url()), SQLite::OPEN_READWRITE);
    // A thread holding a lease cannot fall back on the pool, so it waits up to 30 seconds for the
    // write lock; others turn to the pool's writer after 2.
    db.setBusyTimeout(leased ? 30000 : 2000);
    try {
      insert(db);
      return id;
    } catch (const SQLite::Exception& e) {
      // The low byte of an extended SQLite code is its primary code: SQLITE_BUSY_SNAPSHOT, 517,
      // gives 5, which is SQLITE_BUSY. Other errors are real failures and go to the caller.
      if (leased || (e.getErrorCode() & 0xff) != SQLITE_BUSY) throw;
    }
  }
  // The server's writers keep the write lock busy, each handing it to the
  // next at its commit, so that a connection outside the pool may never
  // find it free: the row takes its turn among them at the pool's writing
  // connection instead.
  auto writer = pool_->acquire_writer();
  // The first try was a single statement that failed, so it left no row and the same id can be
  // used again.
  insert(writer.db());
  return id;
}

HeaderList ApiHarness::session_headers(const std::string& user_id, bool json) {
  HeaderList headers{{"x-session-id", add_session(user_id)}};
  if (json) headers.emplace("content-type", "application/json");
  return headers;
}

std::string ApiHarness::add_api_key(const std::string& user_id, const std::string& company_id, bool with_prefix) {
  const int n = ++counter_;
  const std::string key = "mvk" + std::to_string(n) + "abcdefghijklmnopqrstuvwxyz0123456789";
  auto conn = pool_->acquire();
  SQLite::Statement s(conn.db(),
                      "INSERT INTO api_keys (id, name, key_hash, user_id, company_id, active, key_prefix) "
                      "VALUES (?1, 'test', ?2, ?3, ?4, 1, ?5)");
  s.bind(1, "key-" + std::to_string(n));
  // Only the hash is stored, so the returned key is the one way for the test to sign in with it.
  s.bind(2, core::hash_password(key));
  s.bind(3, user_id);
  s.bind(4, company_id);
  if (with_prefix) {
    // The number stands early enough to fall within the prefix: key 1 gives "mvk1abcd", key 12
    // "mvk12abc".
    s.bind(5, key.substr(0, 8));
  } else {
    // A bind without a value stores NULL, the state of a key that has no prefix on record.
    s.bind(5);
  }
  s.exec();
  return key;
}

}  // namespace morvinta::harness
