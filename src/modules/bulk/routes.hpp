#pragma once
// Bulk edits of bookings ("/api/v1/bulk-edit") and number control
// ("/api/v1/number-control").
#include "http/router.hpp"

namespace morvinta::bulk {

http::Router build_bulk_edit_router();
http::Router build_number_control_router();

}  // namespace morvinta::bulk
