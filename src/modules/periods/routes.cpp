// The one place that lists the module's paths.
#include "modules/periods/routes.hpp"

#include "modules/periods/handlers.hpp"

namespace morvinta::periods {
using namespace morvinta::http;

Router build_periods_router() {
  Router r;
  r.get("/", list_periods);
  r.post("/", generate_periods);
  r.post("/close", close_period);
  return r;
}

Router build_yearend_router() {
  Router r;
  r.post("/:year/close", close_year);
  r.post("/:year/reopen", reopen_year);
  r.get("/status", year_status);
  r.get("/:year/checklist", get_year_end_checklist);
  r.put("/:year/checklist/:step_key", update_checklist_step);
  return r;
}

}  // namespace morvinta::periods
