/*
 * Declares nine export handlers with one signature, request context in and response out; the six
 * CSV handlers each hand a fixed description of their file to a shared routine that runs the query
 * and builds the response.
 */
#pragma once
// The handlers of the "/api/v1/exports" routes.
#include "http/router.hpp"

namespace morvinta::companies {

http::Response download_accountant_package(http::RequestContext& ctx);
http::Response email_accountant_package(http::RequestContext& ctx);
http::Response export_full(http::RequestContext& ctx);
http::Response export_relations_csv(http::RequestContext& ctx);
http::Response export_vat_codes_csv(http::RequestContext& ctx);
http::Response export_templates_csv(http::RequestContext& ctx);
http::Response export_exchange_rates_csv(http::RequestContext& ctx);
http::Response export_currencies_csv(http::RequestContext& ctx);
http::Response export_periods_csv(http::RequestContext& ctx);

}  // namespace morvinta::companies
