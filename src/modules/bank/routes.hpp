#pragma once
// Bank statements: the routes under "/api/v1/bank" and "/api/v1/bank/match-rules".
#include "http/router.hpp"

namespace morvinta::bank {

http::Router build_bank_router();
http::Router build_bank_rules_router();

}  // namespace morvinta::bank
