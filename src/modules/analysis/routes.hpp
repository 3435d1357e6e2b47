#pragma once
// Analysis dimensions and line tags ("/api/v1/analysis"), budgets with their
// variance and alerts ("/api/v1/budgets") and what-if scenario companies
// ("/api/v1/scenarios").
#include "http/router.hpp"

namespace morvinta::analysis {

http::Router build_analysis_router();
http::Router build_budgets_router();
http::Router build_scenarios_router();

}  // namespace morvinta::analysis
