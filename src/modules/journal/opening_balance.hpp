#pragma once
#include "http/router.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

// POST /api/v1/journals/parse-saldibalans: an opening-balance proposal read
// from an uploaded bridge spreadsheet.
Response parse_saldibalans(RequestContext& ctx);

}  // namespace morvinta::journal
