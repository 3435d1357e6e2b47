// The supplementary-return worksheet as a PDF download. It prints what the
// client sends and reads no company data.
#include "modules/vat/handlers.hpp"

#include <fmt/format.h>

#include "modules/vat/records.hpp"
#include "modules/vat/suppletie.hpp"

namespace morvinta::vat {

Response suppletie_pdf(RequestContext& ctx) {
  const auto body = ctx.body<SuppletiePdfBody>();
  check_worksheet_amounts(body);
  Response r;
  r.status = 200;
  r.headers.set("Content-Type", "application/pdf");
  r.headers.set("Content-Disposition", fmt::format("attachment; filename=\"suppletie-ob-{}.pdf\"", body.fiscal_year));
  r.body = render_suppletie_pdf(body);
  return r;
}

}  // namespace morvinta::vat
