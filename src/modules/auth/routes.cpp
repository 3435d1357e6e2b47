// The one place that lists the module's paths.
#include "modules/auth/handlers.hpp"

#include "modules/auth/handlers.hpp"

namespace morvinta::auth {
using namespace morvinta::http;

Router build_auth_router() {
  Router r;
  r.post("/login", login);
  r.post("/logout", logout);
  r.get("/me", current_user);
  r.get("/check", check_session);
  r.get("/mode", get_auth_mode);
  r.post("/auto-login", auto_login);
  r.get("/needs-setup", check_needs_setup);
  r.post("/setup", setup_first_admin);
  r.get("/users", list_users);
  r.post("/users", create_user);
  r.put("/users/update", update_user);
  r.put("/users/groups", set_user_groups);
  r.del("/users/delete", delete_user);
  r.put("/users/password", set_user_password);
  r.put("/users/reset-password", reset_user_password);
  r.put("/users/companies", set_user_companies);
  r.put("/change-own-password", update_own_password);
  r.put("/change-own-locale", update_own_locale);
  r.get("/api-keys", list_api_keys);
  r.post("/api-keys", create_api_key);
  r.del("/api-keys/revoke", revoke_api_key);
  r.post("/forgot-password", request_password_reset);
  r.post("/reset-password-token", reset_password_with_token);
  r.post("/totp/setup", totp_setup);
  r.post("/totp/verify", totp_verify);
  r.post("/totp/disable", totp_disable);
  r.post("/totp/login", totp_login);
  r.post("/invite-client", invite_client);
  r.post("/accept-invite", accept_invite);
  r.get("/invite-info", invite_info);
  return r;
}

}  // namespace morvinta::auth
