#pragma once
#include "api/router.hpp"

namespace morvinta::api::routes {

// GET /api/v1/transactions/pdf: the booking sheet of one booking as PDF.
Response booking_sheet_pdf(RequestContext& ctx);

}  // namespace morvinta::api::routes
