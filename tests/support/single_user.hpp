#pragma once
// A real server in single-user mode (MORVINTA_SINGLE_USER=1) and its one
// user's session, for tests about the server itself rather than about rights.
#include <stdexcept>
#include <string>

#include "support/test_server.hpp"

namespace morvinta::harness {

inline TestServerOptions single_user_options() {
  TestServerOptions options;
  options.env = {{"MORVINTA_SINGLE_USER", "1"}};
  return options;
}

// The x-session-id of the automatic sign-in; throws when it is refused.
inline std::string single_user_session(const HttpClient& client) {
  const auto login = client.post_json("/api/v1/auth/auto-login", nlohmann::json::object());
  if (login.status != 200) throw std::runtime_error("auto-login answered " + std::to_string(login.status));
  return login.json().value("session_id", std::string());
}

}  // namespace morvinta::harness
