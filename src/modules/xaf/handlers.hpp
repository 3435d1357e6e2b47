#pragma once
// Handlers of the audit-file routes; routes.cpp lists their paths.
#include "http/router.hpp"

namespace morvinta::xaf {

http::Response import_xaf_upload(http::RequestContext& ctx);
http::Response peek_xaf_upload(http::RequestContext& ctx);
http::Response export_xaf_file(http::RequestContext& ctx);

}  // namespace morvinta::xaf
