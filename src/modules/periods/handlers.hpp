#pragma once
// The handlers of the module's routers (routes.cpp), defined in the files by
// topic.
#include "http/router.hpp"

namespace morvinta::periods {
using namespace morvinta::http;

Response list_periods(RequestContext& ctx);
Response generate_periods(RequestContext& ctx);
Response close_period(RequestContext& ctx);
Response close_year(RequestContext& ctx);
Response reopen_year(RequestContext& ctx);
Response year_status(RequestContext& ctx);
Response get_year_end_checklist(RequestContext& ctx);
Response update_checklist_step(RequestContext& ctx);

}  // namespace morvinta::periods
