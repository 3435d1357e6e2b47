// The one place that lists the module's paths.
#include "modules/companies/routes.hpp"

#include "modules/companies/export_handlers.hpp"
#include "modules/companies/handlers.hpp"

namespace morvinta::companies {
using namespace morvinta::http;

Router build_company_router() {
  Router r;
  r.get("/", list_companies);
  r.post("/", create_company);
  r.post("/purge", purge_company_handler);
  r.get("/backup", download_database_file);
  r.get("/backup-sql", download_sql_dump);
  r.get("/dashboard", company_dashboard);
  r.put("/:id/workflow", set_workflow_status);
  r.get("/:id", get_company);
  r.put("/:id", update_company);
  return r;
}

Router build_demo_router() {
  Router r;
  r.post("/seed", seed_demo);
  return r;
}

Router build_exports_router() {
  Router r;
  r.get("/accountant", download_accountant_package);
  r.post("/accountant/email", email_accountant_package);
  r.get("/full", export_full);
  r.get("/csv/relations", export_relations_csv);
  r.get("/csv/vat-codes", export_vat_codes_csv);
  r.get("/csv/templates", export_templates_csv);
  r.get("/csv/exchange-rates", export_exchange_rates_csv);
  r.get("/csv/currencies", export_currencies_csv);
  r.get("/csv/periods", export_periods_csv);
  return r;
}

}  // namespace morvinta::companies
