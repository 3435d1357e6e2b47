/*
 * Drives the auth routes of a server that it starts through its own ApiHarness. Users are made by
 * the harness and then given a real password hash, so that login() can sign them in over HTTP,
 * while session_of() skips the sign-in and stores a session directly. The query helpers read the
 * same database through the harness's pool, so a test can compare a reply with what was stored.
 */
#include "support/auth_world.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/password.hpp"

namespace morvinta::harness {

// The client needs the port of a running server, so api_ must stay declared before client_.
AuthWorld::AuthWorld(ApiHarnessOptions options) : api_(std::move(options)), client_(api_.client()) {}

std::string AuthWorld::add_user(const std::string& username, const std::string& password,
                                const std::vector<std::pair<std::string, std::string>>& groups,
                                const std::vector<std::string>& companies, bool active) {
  // The harness stores a placeholder instead of a hash, which the update below replaces. Its lease
  // has ended when it returns, so this thread does not hold two.
  const std::string id = api_.add_user(username, groups, companies, active);
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(), "UPDATE users SET password_hash = ?2 WHERE id = ?1");
  q.bind(1, id);
  q.bind(2, core::hash_password(password));
  q.exec();
  return id;
}

const std::string& AuthWorld::admin() {
  // An empty id means not made yet. The membership comes about only if company "default" already
  // has its "Admin" group.
  if (admin_.empty()) admin_ = add_user("admin", "admin-password", {{"default", "Admin"}});
  return admin_;
}

HeaderList AuthWorld::session_of(const std::string& user_id) { return api_.session_headers(user_id); }

HttpResult AuthWorld::call(const std::string& method, const std::string& path, const nlohmann::json& body,
                           HeaderList headers) const {
  headers.emplace("Content-Type", "application/json");
  // A null body goes out as the text "null", not as an empty body.
  return client_.request(method, "/api/v1/auth" + path, body.dump(), headers);
}

HttpResult AuthWorld::get(const std::string& path, HeaderList headers) const {
  return client_.request("GET", "/api/v1/auth" + path, {}, headers);
}

HttpResult AuthWorld::del(const std::string& path, HeaderList headers) const {
  return client_.request("DELETE", "/api/v1/auth" + path, {}, headers);
}

nlohmann::json AuthWorld::login(const std::string& username, const std::string& password, HeaderList headers) const {
  const auto r = post("/login", {{"username", username}, {"password", password}}, std::move(headers));
  EXPECT_EQ(r.status, 200) << r.body;
  // After a failed sign-in the caller gets a JSON null and the test goes on with the failure
  // recorded.
  return r.status == 200 ? r.json() : nlohmann::json();
}

namespace {

void bind_all(SQLite::Statement& q, const std::vector<std::string>& params) {
  int i = 0;
  // The first value goes to ?1, as SQLite counts parameters from 1. Each is bound as text.
  for (const auto& p : params) q.bind(++i, p);
}

}  // namespace

std::string AuthWorld::text(const std::string& sql, const std::vector<std::string>& params) {
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(), sql);
  bind_all(q, params);
  if (!q.executeStep() || q.getColumn(0).isNull()) return {};
  return q.getColumn(0).getString();
}

std::int64_t AuthWorld::count(const std::string& sql, const std::vector<std::string>& params) {
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(), sql);
  bind_all(q, params);
  // The query must give a row, as COUNT(*) does; without one, reading the column throws.
  q.executeStep();
  return q.getColumn(0).getInt64();
}

void AuthWorld::set_setting(const std::string& key, const std::string& value, const std::string& company) {
  auto conn = api_.pool().acquire();
  // REPLACE deletes the old row and inserts a new one, so columns not named here return to their
  // defaults.
  SQLite::Statement q(conn.db(), "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)");
  q.bind(1, company);
  q.bind(2, key);
  q.bind(3, value);
  q.exec();
}

std::int64_t AuthWorld::audit_rows(const std::string& action) {
  api_.drain();
  return count("SELECT COUNT(*) FROM audit_log WHERE action = ?1", {action});
}

// A body that is not JSON, or a key that is not a string, throws inside the try and also ends as
// "".
std::string error_key(const HttpResult& r) {
  try {
    const auto j = r.json();
    if (j.is_object() && j.contains("error_key")) return j["error_key"].get<std::string>();
  } catch (const std::exception&) {
  }
  return {};
}

}  // namespace morvinta::harness
