// The one place that lists the module's paths.
#include "modules/annual_report/routes.hpp"

#include "modules/annual_report/report_handlers.hpp"

namespace morvinta::annual_report {
using namespace morvinta::http;

Router build_annual_report_router() {
  Router r;
  r.get("/generate", generate_annual_report);
  r.get("/pdf", get_annual_report_pdf);
  r.get("/fixed-assets/kia", get_kia_overview);
  r.get("/capital-mutations", get_capital_mutations);
  r.post("/capital-mutations/book-voorraadmutation", book_voorraad_mutation);
  r.post("/capital-mutations/book-correction", book_correction);
  r.get("/profit-shares", list_profit_shares);
  r.post("/profit-shares", upsert_profit_share);
  r.del("/profit-shares/delete", delete_profit_share);
  return r;
}

}  // namespace morvinta::annual_report
