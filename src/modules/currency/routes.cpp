// The one place that lists the module's paths.
#include "modules/currency/routes.hpp"

#include "modules/currency/handlers.hpp"

namespace morvinta::currency {
using namespace morvinta::http;

Router build_currency_router() {
  Router r;
  r.get("/rates", list_exchange_rates);
  r.post("/rates", save_exchange_rate);
  r.get("/convert", convert_amount);
  r.post("/fetch", fetch_exchange_rates);
  r.get("/providers", list_rate_providers);
  r.get("/currencies", list_currencies);
  r.post("/currencies", save_currency);
  r.del("/currencies/delete", delete_currency);
  r.post("/currencies/sync", sync_currencies);
  r.post("/currencies/toggle", toggle_currency);
  r.get("/revalue/preview", preview_revaluation);
  r.post("/revalue/apply", apply_revaluation);
  return r;
}

}  // namespace morvinta::currency
