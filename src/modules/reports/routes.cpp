// The one place that lists the module's paths.
#include "modules/reports/routes.hpp"

#include "modules/reports/handlers.hpp"

namespace morvinta::reports {
using namespace morvinta::http;

// Paths are relative to the prefix the router is mounted under. The third argument is the route's
// guard: member() names no permission, while needs() names the one required. A new report has to
// choose between the two here.
Router build_reports_router() {
  Router r;
  r.get("/trial-balance", trial_balance_route, member());
  r.get("/balance-sheet", balance_sheet_route, member());
  r.get("/profit-loss", profit_loss_route, member());
  r.get("/debtors", debtors_route, member());
  r.get("/creditors", creditors_route, member());
  r.get("/annual-accounts", annual_accounts_route, member());
  r.get("/aging", aging_route, needs("report.view"));
  r.get("/comparison", comparison_route, needs("report.view"));
  r.get("/monthly-trend", monthly_trend_route, needs("report.view"));
  r.get("/liquidity-trend", liquidity_trend_route, needs("report.view"));
  r.get("/missing-bookings", missing_bookings_route, needs("report.view"));
  r.get("/liquidity-forecast", liquidity_forecast_route, needs("report.view"));
  r.get("/stats", stats_route, member());
  return r;
}

// Listing, reading, running and the dashboard need "report.view"; creating, updating, deleting and
// previewing need "report.custom".
Router build_custom_reports_router() {
  Router r;
  r.get("/list", list_custom_reports, needs("report.view"));
  r.post("/create", create_custom_report, needs("report.custom"));
  r.get("/get", get_custom_report, needs("report.view"));
  r.post("/update", update_custom_report, needs("report.custom"));
  r.post("/delete", delete_custom_report, needs("report.custom"));
  // Guarded as a read although it is a POST, unlike the preview below. The guard covers the route
  // as a whole; the rules on a single report's owner and visibility are in saved_reports.cpp.
  r.post("/run", run_custom_report_route, needs("report.view"));
  r.post("/preview", preview_custom_report, needs("report.custom"));
  r.get("/dashboard", pinned_dashboard, needs("report.view"));
  r.get("/dashboard-data", dashboard_data, needs("report.view"));
  return r;
}

}  // namespace morvinta::reports
