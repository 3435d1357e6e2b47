#pragma once
// The handlers of the insight routes (routes.cpp), in insight_routes.cpp.
#include "http/router.hpp"

namespace morvinta::checks {
using namespace morvinta::http;

Response list_anomalies(RequestContext& ctx);
Response dismiss_anomaly(RequestContext& ctx);
Response action_items(RequestContext& ctx);
Response get_recap(RequestContext& ctx);
Response list_recap_changes(RequestContext& ctx);
Response mark_recap_seen(RequestContext& ctx);
Response global_search(RequestContext& ctx);

}  // namespace morvinta::checks
