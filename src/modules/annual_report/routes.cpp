// The one place that lists the paths under "/api/v1/annual-report".
#include "modules/annual_report/routes.hpp"

#include "modules/annual_report/handlers.hpp"
#include "modules/annual_report/report_handlers.hpp"

namespace morvinta::annual_report {

// Ties each path to its handler and to a guard. The guard is either needs with a permission key,
// or member, which names no key; a handler behind member therefore has to check the permission
// itself. The paths are relative, and the router is returned by value for the caller to mount.
http::Router build_annual_report_router() {
  http::Router r;
  r.get("/sections", list_sections, http::needs("report.view"));
  r.post("/sections", add_section, http::needs("report.custom"));
  // Updates and deletes have fixed paths without an id in them, so the record to change is named
  // in the request itself, as delete_profit_share does with its id from the query.
  r.put("/sections/update", update_section, http::needs("report.custom"));
  r.del("/sections/delete", delete_section, http::needs("report.custom"));
  r.post("/sections/reorder", reorder_sections, http::needs("report.custom"));
  r.get("/sections/accounts", list_section_accounts, http::needs("report.view"));
  r.post("/sections/accounts", add_section_account, http::needs("report.custom"));
  r.del("/sections/accounts/delete", delete_section_account, http::needs("report.custom"));
  r.post("/sections/accounts/bulk", bulk_add_section_accounts, http::needs("report.custom"));
  r.get("/suggest-mappings", suggest_section_mappings, http::needs("report.view"));
  r.get("/reclassify-suggestions", get_reclassify_suggestions, http::needs("report.view"));
  r.post("/auto-assign-mappings", auto_assign_section_mappings, http::needs("report.custom"));
  r.get("/texts", list_annual_report_texts, http::needs("report.view"));
  r.post("/texts", upsert_annual_report_text, http::needs("report.custom"));
  r.get("/text-defaults", get_text_defaults, http::member());
  r.get("/stakeholders", list_stakeholders, http::needs("report.view"));
  r.post("/stakeholders", create_stakeholder, http::needs("report.custom"));
  r.put("/stakeholders/update", update_stakeholder, http::needs("report.custom"));
  r.del("/stakeholders/delete", delete_stakeholder, http::needs("report.custom"));
  r.get("/profit-shares", list_profit_shares, http::needs("report.view"));
  r.post("/profit-shares", upsert_profit_share, http::needs("report.custom"));
  r.del("/profit-shares/delete", delete_profit_share, http::needs("report.custom"));
  // No key is named here: get_capital_mutations asks for "report.view" itself through
  // company_with. If that call goes, this route is left with the member guard alone.
  r.get("/capital-mutations", get_capital_mutations, http::member());
  r.post("/capital-mutations/book-correction", book_correction, http::needs("booking.create"));
  r.post("/capital-mutations/book-voorraadmutation", book_voorraad_mutation, http::needs("booking.create"));
  r.get("/fixed-assets", list_fixed_assets, http::needs("report.view"));
  // The routes that change fixed assets or their depreciation ask for the booking key, not for
  // "report.custom" as the changes to sections, texts and stakeholders do.
  r.post("/fixed-assets", create_fixed_asset, http::needs("booking.create"));
  r.put("/fixed-assets/update", update_fixed_asset, http::needs("booking.create"));
  r.del("/fixed-assets/delete", delete_fixed_asset, http::needs("booking.create"));
  r.post("/fixed-assets/calculate-depreciation", calculate_depreciation, http::needs("booking.create"));
  r.post("/fixed-assets/post-depreciation", post_depreciation, http::needs("booking.create"));
  r.get("/fixed-assets/kia", get_kia_overview, http::member());
  r.post("/apply-template", apply_annual_report_template, http::needs("report.custom"));
  r.get("/config/export", export_annual_report_config, http::needs("report.view"));
  r.post("/config/import", import_annual_report_config, http::needs("report.custom"));
  // This route and the PDF route below look alike here, but their handlers ask for different keys:
  // "report.view" for the data set and "report.export" for the PDF.
  r.get("/generate", generate_annual_report, http::member());
  r.get("/pdf", get_annual_report_pdf, http::member());
  r.get("/multi-year", get_multi_year_figures, http::needs("report.view"));
  return r;
}

}  // namespace morvinta::annual_report
