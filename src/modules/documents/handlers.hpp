#pragma once
#include <cstddef>
// The handlers of the module's routers (routes.cpp), defined in the files by
// topic.
#include <string_view>

#include "http/router.hpp"

namespace morvinta::documents {
using namespace morvinta::http;

// Request bodies of the upload routes (the multipart reader reports past them).
inline constexpr std::size_t kUploadBodyLimit = 40u * 1024 * 1024;
inline constexpr std::size_t kExtractBodyLimit = 10u * 1024 * 1024 + 64 * 1024;
inline constexpr std::size_t kPeppolBodyLimit = 10u * 1024 * 1024;
inline constexpr std::size_t kMaxCaptureBytes = 10'485'760;
inline constexpr std::size_t kCaptureBodyLimit = kMaxCaptureBytes + 2 * 1024 * 1024;

// documents.cpp
Response upload_document(RequestContext& ctx);
Response list_documents(RequestContext& ctx);
Response download_document(RequestContext& ctx);
Response delete_document(RequestContext& ctx);

// mobile_capture.cpp
Response upload_mobile_capture(RequestContext& ctx);
// Image types, "application/pdf" and "application/octet-stream" (ASCII
// case-insensitive; parameters only after an image type).
bool is_capture_content_type_allowed(std::string_view content_type);

// ocr.cpp
Response get_ocr_status(RequestContext& ctx);
Response extract_document_text(RequestContext& ctx);

// ocr_rules.cpp
Response learn_supplier_rule(RequestContext& ctx);
Response list_supplier_rules(RequestContext& ctx);
Response delete_supplier_rule(RequestContext& ctx);
Response dismiss_supplier_rule(RequestContext& ctx);

// peppol.cpp
Response upload_peppol_invoice(RequestContext& ctx);

// ubl.cpp
Response download_ubl_invoice(RequestContext& ctx);
Response preview_ubl_invoice(RequestContext& ctx);

}  // namespace morvinta::documents
