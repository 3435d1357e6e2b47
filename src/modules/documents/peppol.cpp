// POST "/api/v1/peppol/upload": a UBL invoice or credit note read into a
// purchase-booking proposal. Nothing is stored.
#include "modules/documents/handlers.hpp"

#include "core/api_error.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"
#include "formats/ubl_reader.hpp"
#include "http/app_state.hpp"
#include "http/errors.hpp"
#include "http/guards.hpp"
#include "http/multipart.hpp"
#include "modules/documents/einvoice.hpp"
#include "modules/documents/records.hpp"

namespace morvinta::documents {

using core::ApiError;

Response upload_peppol_invoice(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  const std::string company = ctx.company();
  const auto& app = ctx.app();
  app.action_limiter->hit_or_refuse(rate_limit_client_key(ctx.request.headers), "peppol_upload",
      "error.peppol.rate_limited");
  MultipartReader form(ctx.request, kPeppolBodyLimit);
  std::optional<std::string> text;
  std::optional<std::string> filename;
  for (;;) {
    std::optional<PartHead> part;
    try {
      part = form.next_part();
    } catch (const MultipartError& e) {
      throw ApiError::import_error(std::string("multipart: ") + e.what());
    }
    if (!part) break;
    if (part->name != "file") continue;
    std::string_view bytes;
    try {
      bytes = form.content();
    } catch (const MultipartError& e) {
      throw ApiError::import_error(std::string("upload: ") + e.what());
    }
    // The name is echoed in the answer: a NUL is refused, as in every
    // other upload.
    if (part->filename) core::refuse_nul(*part->filename);
    text = bytes;
    filename = part->filename;
  }
  if (!text) throw ApiError::validation("error.peppol.no_file");
  formats::ParsedUblInvoice inv;
  try {
    text = einvoice_text(*text);
    inv = formats::parse_ubl_invoice(*text);
  } catch (const formats::UblParseError& e) {
    // The reason travels as a parameter of its own.
    throw ApiError::validation("error.peppol.parse|reason=" + error_param(e.what()));
  }

  return Response::json(einvoice_proposal(*app.pool, company, inv, filename, std::move(*text)));
}

}  // namespace morvinta::documents
