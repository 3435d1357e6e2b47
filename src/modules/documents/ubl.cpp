// The UBL export routes under "/api/v1/ubl": download and preview of a sales
// booking as an invoice.
#include "modules/documents/handlers.hpp"

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/documents/records.hpp"
#include "modules/documents/ubl_invoice.hpp"

namespace morvinta::documents {

namespace {

// Both routes build the export here, so a preview is refused for the same bookings as a download.
UblExport export_for(RequestContext& ctx) {
  const auto q = ctx.query<CompanyNumericIdQuery>();
  const std::string company = ctx.company();
  return gather_ubl_invoice_data(*ctx.app().pool, company, q.id);
}

}  // namespace

Response download_ubl_invoice(RequestContext& ctx) {
  auto out = export_for(ctx);
  Response r;
  r.headers.set("content-type", "application/xml; charset=utf-8");
  // The name goes between quotes unescaped. This relies on sanitize_invoice_number having replaced
  // quotes and line breaks: number "2024/001" gives invoice-2024_001.xml.
  r.headers.set("content-disposition", "attachment; filename=\"" + out.filename + "\"");
  r.body = std::move(out.xml);
  return r;
}

Response preview_ubl_invoice(RequestContext& ctx) {
  auto out = export_for(ctx);
  nlohmann::ordered_json reply;
  reply["filename"] = out.filename;
  // Taken before the move below, after which the string's length is unspecified; it counts bytes,
  // not characters.
  const auto size = out.xml.size();
  reply["xml"] = std::move(out.xml);
  reply["size_bytes"] = size;
  return Response::json(reply);
}

}  // namespace morvinta::documents
