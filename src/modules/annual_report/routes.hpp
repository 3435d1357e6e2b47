#pragma once
// Annual report: its configuration (sections, mappings, texts, stakeholders,
// fixed assets, depreciation, export and import) and its data set, under
// "/api/v1/annual-report".
#include "http/router.hpp"

namespace morvinta::annual_report {

http::Router build_annual_report_router();

}  // namespace morvinta::annual_report
