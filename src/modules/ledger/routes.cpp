// The one place that lists the module's paths.
#include "modules/ledger/routes.hpp"

#include "modules/ledger/handlers.hpp"

#include "http/multipart.hpp"

namespace morvinta::ledger {
using namespace morvinta::http;

// Paths are relative to the router's mount point. Reading asks for membership only, while each
// route that changes an account asks for ledger.manage.
Router build_ledger_router() {
  Router r;
  r.get("/", list_accounts, member());
  r.post("/", create_account, needs("ledger.manage"));
  r.get("/get", get_account, member());
  r.put("/update", update_account, needs("ledger.manage"));
  r.del("/delete", delete_account, needs("ledger.manage"));
  r.get("/balance", get_account_balance, member());
  r.get("/entries", list_account_entries, member());
  return r;
}

// "/apply" has the same shape as "/:id"; the two are registered under different methods.
Router build_coa_templates_router() {
  Router r;
  r.get("/", list_coa_templates, member());
  r.get("/:id", get_coa_template, member());
  r.post("/apply", apply_coa_template, needs("ledger.manage"));
  return r;
}

Router build_imports_router() {
  Router r;
  // The file part is copied whole and its parsed rows are all held in memory, hence a body limit
  // on each upload route.
  r.upload("POST", "/csv/relations", kMultipartBodyLimit, import_relations_csv, needs("relations.manage"));
  r.upload("POST", "/csv/vat-codes", kMultipartBodyLimit, import_vat_codes_csv, needs("ledger.manage"));
  // This handler and the next resolve no company, so their right is asked for the installation
  // instead.
  r.upload("POST", "/csv/exchange-rates", kMultipartBodyLimit, import_exchange_rates_csv, installation("admin.settings"));
  r.upload("POST", "/csv/currencies", kMultipartBodyLimit, import_currencies_csv, installation("admin.settings"));
  return r;
}

}  // namespace morvinta::ledger
