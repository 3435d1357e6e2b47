// The one place that lists the module's paths.
#include "modules/documents/routes.hpp"

#include "modules/documents/handlers.hpp"

namespace morvinta::documents {
using namespace morvinta::http;

// Members may list and download, while storing and deleting need the booking right.
Router build_documents_router() {
  Router r;
  r.get("/", list_documents, member());
  // The route admits 65,536 bytes more than the upload limit, which leaves room for the multipart
  // boundaries and headers around the file.
  r.upload("POST", "/", kUploadBodyLimit + 64 * 1024, upload_document, needs("booking.create"));
  r.get("/download", download_document, member());
  r.del("/delete", delete_document, needs("booking.create"));
  return r;
}

// Reading the rules takes membership, but learning, deleting and dismissing change shared company
// data and need the booking right. The status route asks only for a signed-in user.
Router build_ocr_router() {
  Router r;
  r.get("/status", get_ocr_status, signed_in());
  r.upload("POST", "/extract", kExtractBodyLimit + 64 * 1024, extract_document_text, needs("booking.create"));
  r.post("/learn", learn_supplier_rule, needs("booking.create"));
  r.get("/rules", list_supplier_rules, member());
  r.del("/rules", delete_supplier_rule, needs("booking.create"));
  r.post("/rules/dismiss", dismiss_supplier_rule, needs("booking.create"));
  return r;
}

Router build_mobile_capture_router() {
  Router r;
  r.upload("POST", "/", kCaptureBodyLimit + 64 * 1024, upload_mobile_capture, needs("booking.create"));
  return r;
}

Router build_peppol_router() {
  Router r;
  // The handler gives its form reader kPeppolBodyLimit without the extra, so the two limits have
  // to move together.
  r.upload("POST", "/upload", kPeppolBodyLimit + 64 * 1024, upload_peppol_invoice, needs("mailbox.read"));
  return r;
}

Router build_ubl_router() {
  Router r;
  r.get("/", download_ubl_invoice, member());
  r.get("/preview", preview_ubl_invoice, member());
  return r;
}

}  // namespace morvinta::documents
