// The one place that lists the module's paths.
#include "modules/bulk/routes.hpp"

#include "modules/bulk/apply.hpp"
#include "modules/bulk/handlers.hpp"

namespace morvinta::bulk {
using namespace morvinta::http;

Router build_bulk_edit_router() {
  Router r;
  r.post("/preview", preview_bulk_edit, member());
  // An attachment travels inline as base64: the apply takes larger bodies.
  r.upload("POST", "/apply", kApplyBodyLimit, apply_bulk_edit_route, needs("booking.update"));
  return r;
}

Router build_number_control_router() {
  Router r;
  r.get("/gaps", number_gaps, member());
  r.get("/invoice-refs", invoice_ref_control, member());
  return r;
}

}  // namespace morvinta::bulk
