// The one place that lists the module's paths.
#include "modules/vat/routes.hpp"

#include "modules/vat/handlers.hpp"

namespace morvinta::vat {
using namespace morvinta::http;

// Paths are relative to the prefix the router is mounted under. In this router the reads ask for
// member() and the changes to codes, rates and mapping for "ledger.manage".
Router build_vat_router() {
  Router r;
  r.get("/codes", get_vat_codes, member());
  r.post("/codes", create_vat_code, needs("ledger.manage"));
  r.put("/codes/update", modify_vat_code, needs("ledger.manage"));
  r.del("/codes/delete", remove_vat_code, needs("ledger.manage"));
  r.get("/rates", get_vat_rates, member());
  r.post("/rates", create_vat_rate, needs("ledger.manage"));
  r.del("/rates/delete", remove_vat_rate, needs("ledger.manage"));
  r.get("/rates/effective", get_effective_vat_rate, member());
  r.get("/ob-mapping", get_ob_mapping, member());
  r.post("/ob-mapping", save_ob_mapping, needs("ledger.manage"));
  r.get("/ob-worksheet", get_ob_worksheet, member());
  r.get("/icp", get_icp_listing, member());
  r.get("/icp/csv", get_icp_listing_csv, member());
  // A POST because the worksheet travels in the body; it asks for membership alone, like the
  // reads.
  r.post("/suppletie/pdf", suppletie_pdf, member());
  r.get("/return-status", get_vat_return_status, member());
  // Marking and withdrawing share one permission and have to change together. The GET on the same
  // path stays open to members.
  r.post("/return-status", mark_vat_return_filed, needs("booking.review"));
  r.del("/return-status", unmark_vat_return_filed, needs("booking.review"));
  return r;
}

// Switching the scheme on or off is a company setting, hence "admin.settings" and not a ledger
// permission.
Router build_kor_router() {
  Router r;
  r.get("/status", get_kor_status, member());
  r.post("/enable", enable_kor, needs("admin.settings"));
  r.post("/disable", disable_kor, needs("admin.settings"));
  return r;
}

// Buying, selling and writing off a good all ask for "booking.create"; the lists and reports ask
// for membership.
Router build_margin_router() {
  Router r;
  r.get("/goods", list_margin_goods, member());
  r.post("/goods", create_margin_good, needs("booking.create"));
  r.get("/goods/get", get_margin_good, member());
  r.post("/goods/sell", sell_margin_good, needs("booking.create"));
  r.post("/goods/write-off", write_off_margin_good, needs("booking.create"));
  r.get("/report", get_margin_report, member());
  r.get("/period-totals", get_margin_period_totals, member());
  return r;
}

}  // namespace morvinta::vat
