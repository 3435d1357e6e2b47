#pragma once
// The sign-in side of the API through a real server: users with real
// password hashes, sessions, and short ways to call the auth routes and to
// look into the database behind them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/api_harness.hpp"

namespace morvinta::harness {

class AuthWorld {
 public:
  explicit AuthWorld(ApiHarnessOptions options = {});

  ApiHarness& api() { return api_; }
  const HttpClient& client() const { return client_; }

  // A user (id "user-<name>") whose password signs in.
  std::string add_user(const std::string& username, const std::string& password,
                       const std::vector<std::pair<std::string, std::string>>& groups = {},
                       const std::vector<std::string>& companies = {}, bool active = true);
  // The installation administrator "admin" (Admin of "default"), made once.
  const std::string& admin();
  HeaderList session_of(const std::string& user_id);
  HeaderList admin_session() { return session_of(admin()); }

  // Calls below "/api/v1/auth"; JSON bodies go out with their content type.
  HttpResult call(const std::string& method, const std::string& path, const nlohmann::json& body,
                  HeaderList headers = {}) const;
  HttpResult post(const std::string& path, const nlohmann::json& body, HeaderList headers = {}) const {
    return call("POST", path, body, std::move(headers));
  }
  HttpResult put(const std::string& path, const nlohmann::json& body, HeaderList headers = {}) const {
    return call("PUT", path, body, std::move(headers));
  }
  HttpResult get(const std::string& path, HeaderList headers = {}) const;
  HttpResult del(const std::string& path, HeaderList headers = {}) const;

  // Signs in; the reply as JSON (asserts status 200).
  nlohmann::json login(const std::string& username, const std::string& password, HeaderList headers = {}) const;

  // One text value of a query ("" for NULL or no row), and a count.
  std::string text(const std::string& sql, const std::vector<std::string>& params = {});
  std::int64_t count(const std::string& sql, const std::vector<std::string>& params = {});
  void set_setting(const std::string& key, const std::string& value, const std::string& company = "default");
  // Audit rows of an action, after the queued work has run.
  std::int64_t audit_rows(const std::string& action);

 private:
  ApiHarness api_;
  HttpClient client_;
  std::string admin_;
};

// The header a proxy adds to name the client's address.
inline HeaderList forwarded_from(const std::string& address) { return {{"x-forwarded-for", address}}; }

// The error key of a JSON error reply ("" when there is none).
std::string error_key(const HttpResult& r);

}  // namespace morvinta::harness
