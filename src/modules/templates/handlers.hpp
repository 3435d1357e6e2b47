/*
 * Declares the handlers as free functions of one shape, a mutable request context in and a
 * response out, so that the router can hold them alike. The first group works on booking templates
 * and their runs, the second on suggestion and exclusion rules. A changed signature here has to
 * stay in step with the routes that mount it.
 */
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
// The company run behind the templates route is shared with the hourly loop; its default policy
// leaves a refused template due.
http::Response run_recurring_templates(http::RequestContext& ctx);
http::Response run_one_template(http::RequestContext& ctx);

http::Response list_suggestion_rules(http::RequestContext& ctx);
http::Response create_suggestion_rule(http::RequestContext& ctx);
http::Response update_suggestion_rule(http::RequestContext& ctx);
http::Response delete_suggestion_rule(http::RequestContext& ctx);
http::Response list_exclusion_rules(http::RequestContext& ctx);
http::Response create_exclusion_rule(http::RequestContext& ctx);
http::Response update_exclusion_rule(http::RequestContext& ctx);
http::Response delete_exclusion_rule(http::RequestContext& ctx);
http::Response promote_rules_to_global(http::RequestContext& ctx);
http::Response copy_rules_from_company(http::RequestContext& ctx);
http::Response export_account_rules(http::RequestContext& ctx);
http::Response import_account_rules(http::RequestContext& ctx);
http::Response restore_default_account_rules(http::RequestContext& ctx);

}  // namespace morvinta::templates
