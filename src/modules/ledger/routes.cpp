// The one place that lists the module's paths.
#include "modules/ledger/routes.hpp"

#include "modules/ledger/handlers.hpp"

#include "http/multipart.hpp"

namespace morvinta::ledger {
using namespace morvinta::http;

Router build_ledger_router() {
  Router r;
  r.get("/", list_accounts);
  r.post("/", create_account);
  r.get("/get", get_account);
  r.put("/update", update_account);
  r.del("/delete", delete_account);
  r.get("/balance", get_account_balance);
  r.get("/entries", list_account_entries);
  return r;
}

Router build_coa_templates_router() {
  Router r;
  r.get("/", list_coa_templates);
  r.get("/:id", get_coa_template);
  r.post("/apply", apply_coa_template);
  return r;
}

Router build_imports_router() {
  Router r;
  r.upload("POST", "/csv/relations", kMultipartBodyLimit, import_relations_csv);
  r.upload("POST", "/csv/vat-codes", kMultipartBodyLimit, import_vat_codes_csv);
  r.upload("POST", "/csv/exchange-rates", kMultipartBodyLimit, import_exchange_rates_csv);
  r.upload("POST", "/csv/currencies", kMultipartBodyLimit, import_currencies_csv);
  return r;
}

}  // namespace morvinta::ledger
