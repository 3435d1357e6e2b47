// The one place that lists the module's paths.
#include "modules/xaf/routes.hpp"

#include "modules/xaf/handlers.hpp"

namespace morvinta::xaf {

http::Router build_xaf_router() {
  http::Router r;
  r.spooled_upload("POST", "/import", kUploadLimit + 64 * 1024, import_xaf_upload, http::needs("booking.create"));
  r.spooled_upload("POST", "/peek", kUploadLimit + 64 * 1024, peek_xaf_upload, http::needs("booking.create"));
  r.get("/export", export_xaf_file, http::needs("report.export"));
  return r;
}

}  // namespace morvinta::xaf
