#pragma once
// Booking templates and account rules: the routes under "/api/v1/templates"
// and "/api/v1/account-rules".
#include "http/router.hpp"

namespace morvinta::templates {

http::Router build_templates_router();
http::Router build_account_rules_router();

}  // namespace morvinta::templates
