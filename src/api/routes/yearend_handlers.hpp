#pragma once
// The handlers of the year-end router, one concept per file: the close and
// the reopen (yearend_close.cpp), the year status (yearend.cpp) and the
// checklist (yearend_checklist.cpp).
#include "api/router.hpp"

namespace morvinta::api::routes::yearend {

Response close_year(RequestContext& ctx);
Response reopen_year(RequestContext& ctx);
Response year_status(RequestContext& ctx);
Response get_year_end_checklist(RequestContext& ctx);
Response update_checklist_step(RequestContext& ctx);

}  // namespace morvinta::api::routes::yearend
