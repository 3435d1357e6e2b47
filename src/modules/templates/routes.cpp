// The one place that lists the module's paths.
#include "modules/templates/routes.hpp"

#include "modules/templates/handlers.hpp"

namespace morvinta::templates {
using namespace morvinta::http;

// Looking templates up is guarded by member(), while saving, deleting and running ask for
// booking.create, since a run makes bookings from the stored lines. Template ids travel in the
// query or the body and not in the path, so these routes carry no company_of and the handlers put
// the company in their own SQL.
Router build_templates_router() {
  Router r;
  r.get("/", list_booking_templates, member());
  r.post("/", save_booking_template, needs("booking.create"));
  r.get("/get", get_booking_template, member());
  r.get("/for-relation", find_templates_for_relation, member());
  r.get("/for-match", find_templates_for_match, member());
  r.del("/delete", delete_booking_template, needs("booking.create"));
  r.post("/run-recurring", run_recurring_templates, needs("booking.create"));
  r.post("/run-one", run_one_template, needs("booking.create"));
  return r;
}

Router build_account_rules_router() {
  Router r;
  r.get("/suggestions", list_suggestion_rules, member());
  r.post("/suggestions", create_suggestion_rule, needs("ledger.manage"));
  // company_of names the kind of record and the path parameter that holds its id, so its second
  // argument has to stay the same word as the ":id" in the path.
  r.put("/suggestions/:id", update_suggestion_rule, needs("ledger.manage").company_of("suggestion_rule", "id"));
  r.del("/suggestions/:id", delete_suggestion_rule, needs("ledger.manage").company_of("suggestion_rule", "id"));
  r.get("/exclusions", list_exclusion_rules, member());
  r.post("/exclusions", create_exclusion_rule, needs("ledger.manage"));
  r.put("/exclusions/:id", update_exclusion_rule, needs("ledger.manage").company_of("exclusion_rule", "id"));
  r.del("/exclusions/:id", delete_exclusion_rule, needs("ledger.manage").company_of("exclusion_rule", "id"));
  // Promoting to global and restoring the defaults ask for admin.settings; the other changes to
  // rules ask for ledger.manage.
  r.post("/promote-to-global", promote_rules_to_global, admin("admin.settings"));
  r.post("/copy-from-company", copy_rules_from_company, needs("ledger.manage"));
  r.get("/export", export_account_rules, member());
  r.post("/import", import_account_rules, needs("ledger.manage"));
  r.post("/restore-defaults", restore_default_account_rules, admin("admin.settings"));
  return r;
}

}  // namespace morvinta::templates
