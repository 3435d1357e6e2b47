// The one place that lists the module's paths.
#include "modules/periods/routes.hpp"

#include "modules/periods/handlers.hpp"

namespace morvinta::periods {
using namespace morvinta::http;

// Reading the list takes membership; both writes take the permission to manage the ledger.
Router build_periods_router() {
  Router r;
  r.get("/", list_periods, member());
  r.post("/", generate_periods, needs("ledger.manage"));
  r.post("/close", close_period, needs("ledger.manage"));
  return r;
}

// "/status" has one segment and the ":year" paths have more, so they cannot match each other.
// Reopening alone goes through the admin guard.
Router build_yearend_router() {
  Router r;
  r.post("/:year/close", close_year, needs("booking.create"));
  r.post("/:year/reopen", reopen_year, admin("booking.delete"));
  r.get("/status", year_status, member());
  r.get("/:year/checklist", get_year_end_checklist, member());
  r.put("/:year/checklist/:step_key", update_checklist_step, needs("booking.review"));
  return r;
}

}  // namespace morvinta::periods
