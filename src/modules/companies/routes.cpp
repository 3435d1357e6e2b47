// The one place that lists the module's paths.
#include "modules/companies/routes.hpp"

#include "modules/companies/export_handlers.hpp"
#include "modules/companies/handlers.hpp"

namespace morvinta::companies {
using namespace morvinta::http;

// Paths are relative to the prefix noted in routes.hpp, so "/:id/workflow" is served under
// "/api/v1/companies". "/backup" and "/dashboard" also have the shape of "/:id"; they are
// registered before it, and a new one-word GET path belongs up there with them.
Router build_company_router() {
  Router r;
  r.get("/", list_companies, signed_in());
  r.post("/", create_company, admin("admin.companies"));
  r.post("/purge", purge_company_handler, admin("admin.companies"));
  r.get("/backup", download_database_file, admin("admin.settings"));
  r.get("/backup-sql", download_sql_dump, admin("admin.settings"));
  r.get("/dashboard", company_dashboard, signed_in());
  // The text given to company_in_path must equal the path's parameter name, here "id"; rename one
  // and the other has to follow.
  r.put("/:id/workflow", set_workflow_status, needs("booking.review").company_in_path("id"));
  r.get("/:id", get_company, member().company_in_path("id"));
  r.put("/:id", update_company, admin("admin.companies").company_in_path("id"));
  return r;
}

Router build_demo_router() {
  Router r;
  r.post("/seed", seed_demo, admin("admin.settings"));
  return r;
}

Router build_exports_router() {
  Router r;
  r.get("/accountant", download_accountant_package, needs("report.export"));
  // The one export route that is a POST, and the only one whose guard adds with_write_key().
  r.post("/accountant/email", email_accountant_package, needs("report.export").with_write_key());
  r.get("/full", export_full, needs("report.export"));
  r.get("/csv/relations", export_relations_csv, needs("report.export"));
  r.get("/csv/vat-codes", export_vat_codes_csv, needs("report.export"));
  r.get("/csv/templates", export_templates_csv, needs("report.export"));
  r.get("/csv/exchange-rates", export_exchange_rates_csv, needs("report.export"));
  r.get("/csv/currencies", export_currencies_csv, needs("report.export"));
  r.get("/csv/periods", export_periods_csv, needs("report.export"));
  return r;
}

}  // namespace morvinta::companies
