#pragma once
// The handlers of the module's routers (routes.cpp), defined in the files by
// topic.
#include "http/router.hpp"

namespace morvinta::auth {
using namespace morvinta::http;

Response login(RequestContext& ctx);
Response logout(RequestContext& ctx);
Response current_user(RequestContext& ctx);
Response check_session(RequestContext& ctx);
Response get_auth_mode(RequestContext& ctx);
Response auto_login(RequestContext& ctx);
Response check_needs_setup(RequestContext& ctx);
Response setup_first_admin(RequestContext& ctx);
Response list_users(RequestContext& ctx);
Response create_user(RequestContext& ctx);
Response update_user(RequestContext& ctx);
Response set_user_groups(RequestContext& ctx);
Response delete_user(RequestContext& ctx);
Response set_user_password(RequestContext& ctx);
Response reset_user_password(RequestContext& ctx);
Response set_user_companies(RequestContext& ctx);
Response update_own_password(RequestContext& ctx);
Response update_own_locale(RequestContext& ctx);
Response list_api_keys(RequestContext& ctx);
Response create_api_key(RequestContext& ctx);
Response revoke_api_key(RequestContext& ctx);
Response request_password_reset(RequestContext& ctx);
Response reset_password_with_token(RequestContext& ctx);
Response totp_setup(RequestContext& ctx);
Response totp_verify(RequestContext& ctx);
Response totp_disable(RequestContext& ctx);
Response totp_login(RequestContext& ctx);
Response invite_client(RequestContext& ctx);
Response accept_invite(RequestContext& ctx);
Response invite_info(RequestContext& ctx);

}  // namespace morvinta::auth
