#pragma once
// The handlers of "/api/v1/approvals" (routes.cpp), by topic: the decision
// (decide.cpp), the queues (queues.cpp) and the rules (rule_admin.cpp).
#include "http/router.hpp"

namespace morvinta::approvals {
using namespace morvinta::http;

Response decide_approval(RequestContext& ctx);
Response list_pending_approvals(RequestContext& ctx);
Response count_pending_approvals(RequestContext& ctx);
Response list_transaction_approvals(RequestContext& ctx);
Response list_approval_rules(RequestContext& ctx);
Response create_approval_rule(RequestContext& ctx);
Response update_approval_rule(RequestContext& ctx);
Response delete_approval_rule(RequestContext& ctx);

}  // namespace morvinta::approvals
