#pragma once
// The handlers of the template routes; routes.cpp says where each is mounted.
#include "http/router.hpp"

namespace morvinta::templates {

http::Response list_booking_templates(http::RequestContext& ctx);
http::Response save_booking_template(http::RequestContext& ctx);
http::Response get_booking_template(http::RequestContext& ctx);
http::Response find_templates_for_relation(http::RequestContext& ctx);
http::Response find_templates_for_match(http::RequestContext& ctx);
http::Response delete_booking_template(http::RequestContext& ctx);
http::Response run_recurring_templates(http::RequestContext& ctx);
http::Response run_one_template(http::RequestContext& ctx);

}  // namespace morvinta::templates
