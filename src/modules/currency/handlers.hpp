#pragma once
// The handlers of "/api/v1/currency". Currencies and rates belong to the
// installation: anyone signed in reads them, only a holder of
// "admin.settings" in company "default" changes them.
#include "http/router.hpp"

namespace morvinta::currency {
using http::RequestContext;
using http::Response;

// currencies_and_rates.cpp
Response list_currencies(RequestContext& ctx);
Response save_currency(RequestContext& ctx);
Response toggle_currency(RequestContext& ctx);
Response delete_currency(RequestContext& ctx);
Response list_exchange_rates(RequestContext& ctx);
Response save_exchange_rate(RequestContext& ctx);
Response convert_amount(RequestContext& ctx);

// rate_feed_handlers.cpp
Response fetch_exchange_rates(RequestContext& ctx);
Response list_rate_providers(RequestContext& ctx);
Response sync_currencies(RequestContext& ctx);

// revaluation_handlers.cpp
Response preview_revaluation(RequestContext& ctx);
Response apply_revaluation(RequestContext& ctx);

}  // namespace morvinta::currency
