// The bulk-edit routes. The preview needs access to the company; the apply
// changes bookings and so needs "booking.update" there as well.
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/records/large_body.hpp"
#include "modules/bulk/apply.hpp"
#include "modules/bulk/handlers.hpp"
#include "modules/bulk/preview.hpp"
#include "modules/bulk/records.hpp"

namespace morvinta::bulk {
using namespace morvinta::http;

// Parses the body before taking the company from the context; the body's own company_id is not
// consulted here. preview_bulk gets the pool, not a connection, and acquires its own lease.
Response preview_bulk_edit(RequestContext& ctx) {
  const auto body = ctx.body<BulkRequest>();
  const std::string company = ctx.company();
  return Response::json(preview_bulk(*ctx.app().pool, company, body));
}

Response apply_bulk_edit_route(RequestContext& ctx) {
  // Read under kApplyBodyLimit, the limit the apply route is registered with, instead of through
  // ctx.body as in the preview: an attachment's base64 data is part of this body.
  const auto body = records::read_large_json_body<BulkRequest>(ctx.request, kApplyBodyLimit);
  const std::string company = ctx.company();
  const auto user = session_user_from_header(ctx.app(), ctx.request.headers);
  const auto result = apply_bulk_edit(*ctx.app().pool, company, user, body);
  return Response::json(nlohmann::ordered_json{
      {"status", result.status},
      {"affected_transactions", result.affected_transactions},
      {"affected_lines", result.affected_lines},
      {"audit_id", nullptr},
      {"note", result.note ? nlohmann::ordered_json(*result.note) : nlohmann::ordered_json(nullptr)}});
}

}  // namespace morvinta::bulk
