#pragma once
// The handlers of the workbench module, grouped by topic in their files.
#include "http/router.hpp"
#include "modules/workbench/annual_report_archive.hpp"

namespace morvinta::workbench {
using http::RequestContext;
using http::Response;

// A request may carry at most this much of files to the portal upload.
inline constexpr std::size_t kMaxClientUploadRequestBytes = 100u << 20;

// portal.cpp
Response client_dashboard(RequestContext& ctx);
Response list_client_transactions(RequestContext& ctx);
Response toggle_transaction_private(RequestContext& ctx);
// portal_upload.cpp
Response upload_client_documents(RequestContext& ctx);

// time_entries.cpp
Response list_time_entries(RequestContext& ctx);
Response create_time_entry(RequestContext& ctx);
Response summarize_time_entries(RequestContext& ctx);
Response delete_time_entry(RequestContext& ctx);

// bulk_workflow.cpp
Response bulk_set_workflow_status(RequestContext& ctx);
// bulk_annual_reports.cpp
http::Handler bulk_annual_reports_zip(AnnualReportPdfProducer produce);

// questions.cpp
Response list_question_messages(RequestContext& ctx);
Response post_question_message(RequestContext& ctx);
Response resolve_question_thread(RequestContext& ctx);
Response reopen_question_thread(RequestContext& ctx);
Response list_question_threads(RequestContext& ctx);

}  // namespace morvinta::workbench
