// The one place that lists the module's paths.
#include "modules/auth/handlers.hpp"

namespace morvinta::auth {
using namespace morvinta::http;

namespace {

// A sign-in, a set-up or a reset is a few hundred bytes: anything much
// larger is refused on its head, before it waits for a password check, so
// that however many wait they hold little each.
constexpr std::uint64_t kSignInBodyLimit = 8 * 1024;
constexpr std::uint64_t kSignInHeadLimit = 16 * 1024;

void sign_in_route(Router& r, std::string_view path, Handler handler) {
  r.small_request("POST", path, kSignInBodyLimit, kSignInHeadLimit, std::move(handler), public_route());
}

}  // namespace

Router build_auth_router() {
  Router r;
  sign_in_route(r, "/login", login);
  r.post("/logout", logout, own_account());
  r.get("/me", current_user, own_account());
  r.get("/check", check_session, own_account());
  r.get("/mode", get_auth_mode, public_route());
  sign_in_route(r, "/auto-login", auto_login);
  r.get("/needs-setup", check_needs_setup, public_route());
  sign_in_route(r, "/setup", setup_first_admin);
  r.get("/users", list_users, admin("admin.users"));
  r.post("/users", create_user, admin("admin.users"));
  r.put("/users/update", update_user, admin("admin.users"));
  r.put("/users/groups", set_user_groups, admin("admin.users"));
  r.del("/users/delete", delete_user, admin("admin.users"));
  r.put("/users/password", set_user_password, admin("admin.users"));
  r.put("/users/reset-password", reset_user_password, admin("admin.users"));
  r.put("/users/companies", set_user_companies, admin("admin.users"));
  r.put("/change-own-password", update_own_password, own_account());
  r.put("/change-own-locale", update_own_locale, own_account());
  r.get("/api-keys", list_api_keys, admin("admin.api_keys"));
  r.post("/api-keys", create_api_key, admin("admin.api_keys"));
  r.del("/api-keys/revoke", revoke_api_key, admin("admin.api_keys"));
  sign_in_route(r, "/forgot-password", request_password_reset);
  sign_in_route(r, "/reset-password-token", reset_password_with_token);
  r.post("/totp/setup", totp_setup, own_account());
  r.post("/totp/verify", totp_verify, own_account());
  r.post("/totp/disable", totp_disable, own_account());
  sign_in_route(r, "/totp/login", totp_login);
  r.post("/invite-client", invite_client, admin("admin.users"));
  sign_in_route(r, "/accept-invite", accept_invite);
  r.get("/invite-info", invite_info, public_route());
  return r;
}

}  // namespace morvinta::auth
