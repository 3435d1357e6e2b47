#pragma once
// Financial reports: the standard reports under "/api/v1/reports" and the
// report builder under "/api/v1/custom-reports".
#include "http/router.hpp"

namespace morvinta::reports {

http::Router build_reports_router();
http::Router build_custom_reports_router();

}  // namespace morvinta::reports
