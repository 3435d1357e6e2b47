#pragma once
#include "http/router.hpp"

namespace morvinta::approvals {

// "/api/v1/approvals": the rules, the queues and the decision.
http::Router build_approvals_router();

}  // namespace morvinta::approvals
