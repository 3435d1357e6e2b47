#pragma once
// The handlers of "/api/v1/bulk-edit" and "/api/v1/number-control".
#include "http/router.hpp"

namespace morvinta::bulk {
using http::RequestContext;
using http::Response;

// bulk_handlers.cpp
Response preview_bulk_edit(RequestContext& ctx);
Response apply_bulk_edit_route(RequestContext& ctx);

// number_control_handlers.cpp
Response number_gaps(RequestContext& ctx);
Response invoice_ref_control(RequestContext& ctx);

}  // namespace morvinta::bulk
