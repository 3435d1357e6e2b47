#pragma once
#include "api/router.hpp"

namespace morvinta::api::routes {

// POST /api/v1/journals/parse-saldibalans: an opening-balance proposal read
// from an uploaded bridge spreadsheet.
Response parse_saldibalans(RequestContext& ctx);

}  // namespace morvinta::api::routes
