// The one place that lists the module's paths.
#include "modules/analysis/routes.hpp"

#include "modules/analysis/handlers.hpp"

namespace morvinta::analysis {
using namespace morvinta::http;

// Builds three route tables, each pairing an HTTP method and a path with a handler and a guard.
// Reads ask for member(), changes for the analysis.manage right, and sending alerts for a right of
// its own. Paths are relative to the prefix under which a router is mounted, so budgets and
// scenarios can both use "/".
Router build_analysis_router() {
  Router r;
  r.get("/dimensions", list_dimensions, member());
  r.post("/dimensions", create_dimension, needs("analysis.manage"));
  r.post("/dimensions/update", update_dimension, needs("analysis.manage"));
  r.post("/dimensions/delete", delete_dimension, needs("analysis.manage"));
  r.get("/values", list_values, member());
  r.post("/values", create_value, needs("analysis.manage"));
  r.post("/values/update", update_value, needs("analysis.manage"));
  r.post("/values/delete", delete_value, needs("analysis.manage"));
  r.get("/lines", list_line_tags, member());
  r.get("/lines/by-transaction", list_transaction_tags, member());
  r.post("/lines/tag", tag_line, needs("analysis.manage"));
  r.post("/lines/tag-batch", tag_lines_batch, needs("analysis.manage"));
  r.post("/lines/untag", untag_line, needs("analysis.manage"));
  r.get("/usage", get_value_usage, member());
  return r;
}

Router build_budgets_router() {
  Router r;
  r.get("/", list_budgets, member());
  r.post("/", upsert_budget, needs("analysis.manage"));
  r.post("/bulk", bulk_save_budgets, needs("analysis.manage"));
  r.del("/delete", delete_budget, needs("analysis.manage"));
  r.get("/variance", budget_variance, member());
  r.post("/copy-from", copy_budgets, needs("analysis.manage"));
  // Unlike the other POST routes here this asks for report.export, and the guard also demands a
  // write key.
  r.post("/send-alerts", send_alerts, needs("report.export").with_write_key());
  return r;
}

Router build_scenarios_router() {
  Router r;
  r.get("/", list_scenarios, member());
  r.post("/", create_scenario, needs("analysis.manage"));
  // The "id" given to company_of must match the ":id" placeholder in the path; delete_scenario
  // reads the same name through ctx.param.
  r.del("/:id", delete_scenario, needs("analysis.manage").company_of("scenario", "id"));
  r.get("/:id/compare", compare_scenario, member().company_of("scenario", "id"));
  return r;
}

}  // namespace morvinta::analysis
