#pragma once
// The first administrator of a new installation, and the single-user switch.
#include <optional>
#include <string>
#include <string_view>

namespace morvinta::storage {

class Pool;

// Creates the user `username` (display name "Administrator", role "Admin"
// where the legacy column exists) in company "default" and its "Admin" system
// group, but only while `users` is empty. Returns whether it created the
// account. Throws the database error of the count or of the user insert; the
// membership inserts are best effort.
bool ensure_admin_user(Pool& pool, std::string_view username, std::string_view password_hash);

// MORVINTA_SINGLE_USER is on when its value, trimmed of white space, is
// exactly "1", "on", "yes" or "true" (case kept: "Yes" is off).
bool single_user_mode_on(const std::optional<std::string>& value);

struct FirstAdminConfig {
  std::optional<std::string> admin_password;  // ADMIN_PASSWORD; empty counts as unset
  bool single_user = false;
  std::string database_url;  // only logged
};

// A failure that must end start-up: the step's text and the error's debug form.
struct FirstAdminFailure {
  std::string message;  // "Failed to hash admin password" or "Failed to create admin user"
  std::string detail;
};

// The start-up step: an administrator from ADMIN_PASSWORD, else in single-user
// mode one with a random password nobody learns, else nothing (the first-run
// setup takes over). An ADMIN_PASSWORD that breaks the password rule
// (core::meets_password_rule) makes no administrator: a new installation says
// so in the log and on stderr and goes on as if none were set. Logs its lines
// under target "morvinta".
std::optional<FirstAdminFailure> bootstrap_first_admin(Pool& pool, const FirstAdminConfig& config);

}  // namespace morvinta::storage
