// The one place that lists the paths under "/api/v1/annual-report".
#include "modules/annual_report/routes.hpp"

#include "modules/annual_report/handlers.hpp"
#include "modules/annual_report/report_handlers.hpp"

namespace morvinta::annual_report {

http::Router build_annual_report_router() {
  http::Router r;
  r.get("/sections", list_sections);
  r.post("/sections", add_section);
  r.put("/sections/update", update_section);
  r.del("/sections/delete", delete_section);
  r.post("/sections/reorder", reorder_sections);
  r.get("/sections/accounts", list_section_accounts);
  r.post("/sections/accounts", add_section_account);
  r.del("/sections/accounts/delete", delete_section_account);
  r.post("/sections/accounts/bulk", bulk_add_section_accounts);
  r.get("/suggest-mappings", suggest_section_mappings);
  r.get("/reclassify-suggestions", get_reclassify_suggestions);
  r.post("/auto-assign-mappings", auto_assign_section_mappings);
  r.get("/texts", list_annual_report_texts);
  r.post("/texts", upsert_annual_report_text);
  r.get("/text-defaults", get_text_defaults);
  r.get("/stakeholders", list_stakeholders);
  r.post("/stakeholders", create_stakeholder);
  r.put("/stakeholders/update", update_stakeholder);
  r.del("/stakeholders/delete", delete_stakeholder);
  r.get("/profit-shares", list_profit_shares);
  r.post("/profit-shares", upsert_profit_share);
  r.del("/profit-shares/delete", delete_profit_share);
  r.get("/capital-mutations", get_capital_mutations);
  r.post("/capital-mutations/book-correction", book_correction);
  r.post("/capital-mutations/book-voorraadmutation", book_voorraad_mutation);
  r.get("/fixed-assets", list_fixed_assets);
  r.post("/fixed-assets", create_fixed_asset);
  r.put("/fixed-assets/update", update_fixed_asset);
  r.del("/fixed-assets/delete", delete_fixed_asset);
  r.post("/fixed-assets/calculate-depreciation", calculate_depreciation);
  r.post("/fixed-assets/post-depreciation", post_depreciation);
  r.get("/fixed-assets/kia", get_kia_overview);
  r.post("/apply-template", apply_annual_report_template);
  r.get("/config/export", export_annual_report_config);
  r.post("/config/import", import_annual_report_config);
  r.get("/generate", generate_annual_report);
  r.get("/pdf", get_annual_report_pdf);
  r.get("/multi-year", get_multi_year_figures);
  return r;
}

}  // namespace morvinta::annual_report
