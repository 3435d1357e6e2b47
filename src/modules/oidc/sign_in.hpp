#pragma once
// The local side of a finished sign-on: the user linked to the provider's
// subject (or one created for it), a session, and the page that hands the
// session to the browser. Accounts are found only through the links, never
// by e-mail address or user name.
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/password.hpp"
#include "modules/oidc/token_exchange.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::oidc {

inline constexpr std::string_view kTarget = "morvinta::oidc";

// The roles a provider may give the users it creates.
bool is_known_role(std::string_view role);

struct SignedIn {
  std::string session_id;
  std::string user_id;
  std::string username;
  std::string display_name;
  std::vector<std::string> groups;
  std::vector<std::string> companies;
};

// Finds or creates the user and opens a complete session (no second factor:
// the provider signed the user in). A created user and its link are written
// in one transaction, so a failure leaves neither, and two first sign-ons
// of one subject at once give the same user. The new user's password hash
// takes its turn at `gate`, where the request may be set aside before it
// has written anything (core::SetAside). AuthFailed without a link when the
// provider creates no users, and "error.auth.account_deactivated" for an
// inactive user (no session then).
SignedIn sign_in_identity(core::PasswordGate& gate, storage::Pool& pool, const OidcIdentity& identity,
                          bool auto_create_users, const std::string& default_role, core::Timestamp now);

// {"id":..,"username":..,"display_name":..,"groups":[..],"companies":[..]}
std::string current_user_text(const SignedIn& user);

// The text made safe inside a single-quoted script string: "\" doubled,
// "'" escaped, "<" as \u003c.
std::string escape_for_script_string(std::string_view text);

// The page that stores the session id and user in local storage and loads "/".
std::string render_sign_on_page(const SignedIn& user);

}  // namespace morvinta::oidc
