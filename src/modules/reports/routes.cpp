// The one place that lists the module's paths.
#include "modules/reports/routes.hpp"

#include "modules/reports/handlers.hpp"

namespace morvinta::reports {
using namespace morvinta::http;

Router build_reports_router() {
  Router r;
  r.get("/trial-balance", trial_balance_route);
  r.get("/balance-sheet", balance_sheet_route);
  r.get("/profit-loss", profit_loss_route);
  r.get("/debtors", debtors_route);
  r.get("/creditors", creditors_route);
  r.get("/annual-accounts", annual_accounts_route);
  r.get("/aging", aging_route);
  r.get("/comparison", comparison_route);
  r.get("/monthly-trend", monthly_trend_route);
  r.get("/liquidity-trend", liquidity_trend_route);
  r.get("/missing-bookings", missing_bookings_route);
  r.get("/liquidity-forecast", liquidity_forecast_route);
  r.get("/stats", stats_route);
  return r;
}

Router build_custom_reports_router() {
  Router r;
  r.get("/list", list_custom_reports);
  r.post("/create", create_custom_report);
  r.get("/get", get_custom_report);
  r.post("/update", update_custom_report);
  r.post("/delete", delete_custom_report);
  r.post("/run", run_custom_report_route);
  r.post("/preview", preview_custom_report);
  r.get("/dashboard", pinned_dashboard);
  r.get("/dashboard-data", dashboard_data);
  return r;
}

}  // namespace morvinta::reports
