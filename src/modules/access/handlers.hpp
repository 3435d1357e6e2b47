/*
 * Declares the functions that answer the groups, audit and integrity routes. They share one
 * signature, request context in and response out, so that the routers in routes.cpp can bind each
 * to a path and an access rule. A handler declared here answers no request of these routers until
 * one of them lists it.
 */
#pragma once
// The handlers of the groups, audit and integrity routes.
#include "http/router.hpp"

namespace morvinta::access {

http::Response list_groups(http::RequestContext& ctx);
http::Response get_group(http::RequestContext& ctx);
http::Response create_group(http::RequestContext& ctx);
http::Response update_group(http::RequestContext& ctx);
http::Response delete_group(http::RequestContext& ctx);
http::Response set_group_permissions(http::RequestContext& ctx);
http::Response add_user_to_group(http::RequestContext& ctx);
http::Response remove_user_from_group(http::RequestContext& ctx);
http::Response list_permissions(http::RequestContext& ctx);
http::Response my_permissions(http::RequestContext& ctx);

http::Response list_audit_log(http::RequestContext& ctx);
http::Response export_audit_log_csv(http::RequestContext& ctx);
http::Response verify_audit_chain_route(http::RequestContext& ctx);

http::Response integrity_status(http::RequestContext& ctx);
http::Response integrity_check_now(http::RequestContext& ctx);
http::Response list_rows_set_aside(http::RequestContext& ctx);

}  // namespace morvinta::access
