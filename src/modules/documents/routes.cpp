// The one place that lists the module's paths.
#include "modules/documents/routes.hpp"

#include "modules/documents/handlers.hpp"

namespace morvinta::documents {
using namespace morvinta::http;

Router build_documents_router() {
  Router r;
  r.get("/", list_documents);
  r.upload("POST", "/", kUploadBodyLimit + 64 * 1024, upload_document);
  r.get("/download", download_document);
  r.del("/delete", delete_document);
  return r;
}

Router build_ocr_router() {
  Router r;
  r.get("/status", get_ocr_status);
  r.upload("POST", "/extract", kExtractBodyLimit + 64 * 1024, extract_document_text);
  r.post("/learn", learn_supplier_rule);
  r.get("/rules", list_supplier_rules);
  r.del("/rules", delete_supplier_rule);
  r.post("/rules/dismiss", dismiss_supplier_rule);
  return r;
}

Router build_mobile_capture_router() {
  Router r;
  r.upload("POST", "/", kCaptureBodyLimit + 64 * 1024, upload_mobile_capture);
  return r;
}

Router build_peppol_router() {
  Router r;
  r.upload("POST", "/upload", kPeppolBodyLimit + 64 * 1024, upload_peppol_invoice);
  return r;
}

Router build_ubl_router() {
  Router r;
  r.get("/", download_ubl_invoice);
  r.get("/preview", preview_ubl_invoice);
  return r;
}

}  // namespace morvinta::documents
