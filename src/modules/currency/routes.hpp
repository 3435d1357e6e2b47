#pragma once
// Currencies, exchange rates, reference-rate fetching and foreign-currency
// revaluation: the routes under "/api/v1/currency".
#include "http/router.hpp"

namespace morvinta::currency {

http::Router build_currency_router();

}  // namespace morvinta::currency
