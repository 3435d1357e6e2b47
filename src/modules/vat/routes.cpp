// The one place that lists the module's paths.
#include "modules/vat/routes.hpp"

#include "modules/vat/handlers.hpp"

namespace morvinta::vat {
using namespace morvinta::http;

Router build_vat_router() {
  Router r;
  r.get("/codes", get_vat_codes);
  r.post("/codes", create_vat_code);
  r.put("/codes/update", modify_vat_code);
  r.del("/codes/delete", remove_vat_code);
  r.get("/rates", get_vat_rates);
  r.post("/rates", create_vat_rate);
  r.del("/rates/delete", remove_vat_rate);
  r.get("/rates/effective", get_effective_vat_rate);
  r.get("/ob-mapping", get_ob_mapping);
  r.post("/ob-mapping", save_ob_mapping);
  r.get("/ob-worksheet", get_ob_worksheet);
  r.get("/icp", get_icp_listing);
  r.get("/icp/csv", get_icp_listing_csv);
  r.post("/suppletie/pdf", suppletie_pdf);
  r.get("/return-status", get_vat_return_status);
  r.post("/return-status", mark_vat_return_filed);
  r.del("/return-status", unmark_vat_return_filed);
  return r;
}

Router build_kor_router() {
  Router r;
  r.get("/status", get_kor_status);
  r.post("/enable", enable_kor);
  r.post("/disable", disable_kor);
  return r;
}

Router build_margin_router() {
  Router r;
  r.get("/goods", list_margin_goods);
  r.post("/goods", create_margin_good);
  r.get("/goods/get", get_margin_good);
  r.post("/goods/sell", sell_margin_good);
  r.post("/goods/write-off", write_off_margin_good);
  r.get("/report", get_margin_report);
  r.get("/period-totals", get_margin_period_totals);
  return r;
}

}  // namespace morvinta::vat
