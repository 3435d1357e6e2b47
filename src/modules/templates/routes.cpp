// The one place that lists the module's paths.
#include "modules/templates/routes.hpp"

#include "modules/templates/handlers.hpp"

namespace morvinta::templates {
using namespace morvinta::http;

Router build_templates_router() {
  Router r;
  r.get("/", list_booking_templates);
  r.post("/", save_booking_template);
  r.get("/get", get_booking_template);
  r.get("/for-relation", find_templates_for_relation);
  r.get("/for-match", find_templates_for_match);
  r.del("/delete", delete_booking_template);
  r.post("/run-recurring", run_recurring_templates);
  r.post("/run-one", run_one_template);
  return r;
}

}  // namespace morvinta::templates
