// The one place that lists the module's paths.
#include "modules/currency/routes.hpp"

#include "modules/currency/handlers.hpp"

namespace morvinta::currency {
using namespace morvinta::http;

// The paths are relative to "/api/v1/currency". The third argument guards the route: each GET asks
// for member(), while changing rates or currencies asks for installation("admin.settings"), so a
// new route that writes must not copy the guard of its GET neighbour.
Router build_currency_router() {
  Router r;
  r.get("/rates", list_exchange_rates, member());
  r.post("/rates", save_exchange_rate, installation("admin.settings"));
  r.get("/convert", convert_amount, member());
  r.post("/fetch", fetch_exchange_rates, installation("admin.settings"));
  r.get("/providers", list_rate_providers, member());
  r.get("/currencies", list_currencies, member());
  r.post("/currencies", save_currency, installation("admin.settings"));
  r.del("/currencies/delete", delete_currency, installation("admin.settings"));
  r.post("/currencies/sync", sync_currencies, installation("admin.settings"));
  r.post("/currencies/toggle", toggle_currency, installation("admin.settings"));
  r.get("/revalue/preview", preview_revaluation, member());
  // Needs "booking.create" instead of the settings right, so being able to preview is not enough
  // to apply.
  r.post("/revalue/apply", apply_revaluation, needs("booking.create"));
  return r;
}

}  // namespace morvinta::currency
