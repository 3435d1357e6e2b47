#pragma once
#include <cstddef>
// Handlers of the audit-file routes; routes.cpp lists their paths.
#include "http/router.hpp"

namespace morvinta::xaf {

// Request bodies of the upload routes (the multipart reader reports past them).
inline constexpr std::size_t kUploadLimit = std::size_t{1} << 30;

http::Response import_xaf_upload(http::RequestContext& ctx);
http::Response peek_xaf_upload(http::RequestContext& ctx);
http::Response export_xaf_file(http::RequestContext& ctx);

}  // namespace morvinta::xaf
