#pragma once
// Annual report: the routes under "/api/v1/annual-report".
#include "http/router.hpp"

namespace morvinta::annual_report {

http::Router build_annual_report_router();

}  // namespace morvinta::annual_report
