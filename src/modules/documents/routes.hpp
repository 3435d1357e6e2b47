#pragma once
// The routers of documents, OCR, mobile capture, e-invoices and UBL export.
#include "http/router.hpp"

namespace morvinta::documents {

http::Router build_documents_router();
http::Router build_ocr_router();
http::Router build_mobile_capture_router();
http::Router build_ubl_router();
http::Router build_peppol_router();

}  // namespace morvinta::documents
