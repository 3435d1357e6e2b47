#pragma once
// The accountant's workbench and the client's side of the books: the client
// portal ("/api/v1/client"), time registration ("/api/v1/time-entries"),
// the bulk actions ("/api/v1/workbench") and the question threads on
// bookings (directly under "/api/v1").
#include "http/router.hpp"
#include "modules/workbench/annual_report_archive.hpp"

namespace morvinta::workbench {

http::Router build_client_portal_router();
http::Router build_time_entries_router();
// The bulk annual reports take their PDFs from `produce`.
http::Router build_workbench_router(AnnualReportPdfProducer produce);
// The same with no renderer wired in: every report is listed as failed.
http::Router build_workbench_router();
http::Router build_questions_router();

}  // namespace morvinta::workbench
