#pragma once
#include "http/router.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

// GET /api/v1/transactions/pdf: the booking sheet of one booking as PDF.
Response booking_sheet_pdf(RequestContext& ctx);

}  // namespace morvinta::journal
