#pragma once
// The chart of accounts: the routes under "/api/v1/ledger".
#include "api/router.hpp"

namespace morvinta::api::routes {

Router build_ledger_router();

}  // namespace morvinta::api::routes
