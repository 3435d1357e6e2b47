// The one place that lists the paths under "/api/v1/annual-report".
#include "modules/annual_report/routes.hpp"

#include "modules/annual_report/handlers.hpp"

namespace morvinta::annual_report {

http::Router build_annual_report_router() {
  http::Router r;
  r.get("/texts", list_annual_report_texts);
  r.post("/texts", upsert_annual_report_text);
  // profit shares and capital mutations: the report data set's handlers
  // fixed-assets/kia: the report data set's handlers
  // generate and pdf: the report data set's handlers
  return r;
}

}  // namespace morvinta::annual_report
