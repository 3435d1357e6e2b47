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

Router build_account_rules_router() {
  Router r;
  r.get("/suggestions", list_suggestion_rules);
  r.post("/suggestions", create_suggestion_rule);
  r.put("/suggestions/:id", update_suggestion_rule);
  r.del("/suggestions/:id", delete_suggestion_rule);
  r.get("/exclusions", list_exclusion_rules);
  r.post("/exclusions", create_exclusion_rule);
  r.put("/exclusions/:id", update_exclusion_rule);
  r.del("/exclusions/:id", delete_exclusion_rule);
  r.post("/promote-to-global", promote_rules_to_global);
  r.post("/copy-from-company", copy_rules_from_company);
  r.get("/export", export_account_rules);
  r.post("/import", import_account_rules);
  r.post("/restore-defaults", restore_default_account_rules);
  return r;
}

}  // namespace morvinta::templates
