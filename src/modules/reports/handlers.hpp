/*
 * Declares the functions that answer the report requests. Each takes the request's context by
 * reference and returns the finished response, so a router can hold them all under one function
 * type. Changing that signature or a name here means changing the definition and the route table
 * with it.
 */
#pragma once
// The handlers of the module's routers (routes.cpp), defined in the files by
// topic.
#include "http/router.hpp"

namespace morvinta::reports {
using namespace morvinta::http;

Response trial_balance_route(RequestContext& ctx);
Response balance_sheet_route(RequestContext& ctx);
Response profit_loss_route(RequestContext& ctx);
Response debtors_route(RequestContext& ctx);
Response creditors_route(RequestContext& ctx);
Response annual_accounts_route(RequestContext& ctx);
Response aging_route(RequestContext& ctx);
Response comparison_route(RequestContext& ctx);
Response monthly_trend_route(RequestContext& ctx);
Response liquidity_trend_route(RequestContext& ctx);
Response missing_bookings_route(RequestContext& ctx);
Response liquidity_forecast_route(RequestContext& ctx);
Response stats_route(RequestContext& ctx);

// Reports a user defines and stores, with the dashboard handlers beside them, under the same
// signature.
Response list_custom_reports(RequestContext& ctx);
Response create_custom_report(RequestContext& ctx);
Response get_custom_report(RequestContext& ctx);
Response update_custom_report(RequestContext& ctx);
Response delete_custom_report(RequestContext& ctx);
Response run_custom_report_route(RequestContext& ctx);
Response preview_custom_report(RequestContext& ctx);
Response pinned_dashboard(RequestContext& ctx);
Response dashboard_data(RequestContext& ctx);

}  // namespace morvinta::reports
