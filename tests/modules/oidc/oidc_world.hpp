#pragma once
// A server with the sign-on routes and a fake provider on 127.0.0.1, with
// short ways to save providers and to play the browser through a sign-on.
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/auth_world.hpp"
#include "support/fake_oidc_provider.hpp"

namespace morvinta::harness {

inline constexpr const char* kPublicBase = "https://books.example.com";

// Sets or clears the start-up option before the routes are built.
struct LoopbackOption {
  explicit LoopbackOption(bool on) {
    if (on) {
      setenv("MORVINTA_OIDC_ALLOW_LOOPBACK_HTTP", "1", 1);
    } else {
      unsetenv("MORVINTA_OIDC_ALLOW_LOOPBACK_HTTP");
    }
  }
};

struct SignOnRun {
  HttpResult start;     // the answer of /login
  std::string cookie;   // "morvinta_oauth_browser=..."
  std::string back;     // where the provider sent the browser back
  HttpResult callback;  // the answer of /callback (status 0 when not reached)
};

class OidcWorld : LoopbackOption {
 public:
  explicit OidcWorld(bool loopback_option = true);

  AuthWorld& auth() { return auth_; }
  FakeOidcProvider& idp() { return idp_; }
  const HttpClient& client() const { return auth_.client(); }

  // Saves provider "acme" at the fake (enabled, auto-create by default);
  // `changes` replaces members of the body.
  HttpResult save(const nlohmann::json& changes = nlohmann::json::object());
  nlohmann::json provider_body(const nlohmann::json& changes = nlohmann::json::object()) const;
  HttpResult call(const std::string& method, const std::string& path, const std::string& body = {},
                  HeaderList headers = {}) const;

  // Each start comes from its own client address (through the loopback
  // proxy header) unless `client_ip` names one, so the per-address limit
  // only counts where a test means it to.
  HttpResult start(const std::string& query = "provider=acme", const std::string& client_ip = "") const;
  // The Location header of a start exactly as sent (the test client decodes
  // header values).
  std::string raw_start_location(const std::string& query = "provider=acme");
  // Start, the provider's authorization step, the callback with the cookie.
  SignOnRun sign_on(const std::string& query = "provider=acme") const;
  // The callback of a run, again (a replay), with or without the cookie.
  HttpResult callback(const std::string& back, const std::string& cookie) const;

  std::string text(const std::string& sql, const std::vector<std::string>& params = {}) {
    return auth_.text(sql, params);
  }
  std::int64_t count(const std::string& sql, const std::vector<std::string>& params = {}) {
    return auth_.count(sql, params);
  }
  // Rows of the tables a sign-on writes, to show that a refusal wrote none
  // (the administrator's sessions aside).
  std::int64_t written_rows();

 private:
  FakeOidcProvider idp_;
  AuthWorld auth_;
  mutable int clients_ = 0;
};

// The value of one query parameter of an address (decoded).
std::string query_param(const std::string& url, const std::string& name);

}  // namespace morvinta::harness
