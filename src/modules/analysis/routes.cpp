// The one place that lists the module's paths.
#include "modules/analysis/routes.hpp"

#include "modules/analysis/handlers.hpp"

namespace morvinta::analysis {
using namespace morvinta::http;

Router build_analysis_router() {
  Router r;
  r.get("/dimensions", list_dimensions);
  r.post("/dimensions", create_dimension);
  r.post("/dimensions/update", update_dimension);
  r.post("/dimensions/delete", delete_dimension);
  r.get("/values", list_values);
  r.post("/values", create_value);
  r.post("/values/update", update_value);
  r.post("/values/delete", delete_value);
  r.get("/lines", list_line_tags);
  r.get("/lines/by-transaction", list_transaction_tags);
  r.post("/lines/tag", tag_line);
  r.post("/lines/tag-batch", tag_lines_batch);
  r.post("/lines/untag", untag_line);
  r.get("/usage", get_value_usage);
  return r;
}

Router build_budgets_router() {
  Router r;
  r.get("/", list_budgets);
  r.post("/", upsert_budget);
  r.post("/bulk", bulk_save_budgets);
  r.del("/delete", delete_budget);
  r.get("/variance", budget_variance);
  r.post("/copy-from", copy_budgets);
  r.post("/send-alerts", send_alerts);
  return r;
}

Router build_scenarios_router() {
  Router r;
  r.get("/", list_scenarios);
  r.post("/", create_scenario);
  r.del("/:id", delete_scenario);
  r.get("/:id/compare", compare_scenario);
  return r;
}

}  // namespace morvinta::analysis
