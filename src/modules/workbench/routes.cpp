// The one place that lists the module's paths.
#include "modules/workbench/routes.hpp"

#include "core/api_error.hpp"
#include "modules/workbench/handlers.hpp"

namespace morvinta::workbench {
using namespace morvinta::http;

Router build_client_portal_router() {
  Router r;
  r.get("/dashboard", client_dashboard);
  r.get("/transactions", list_client_transactions);
  r.post("/transactions/:id/toggle-private", toggle_transaction_private);
  r.spooled_upload("POST", "/upload", kMaxClientUploadRequestBytes + 64 * 1024, upload_client_documents);
  return r;
}

Router build_time_entries_router() {
  Router r;
  r.get("/", list_time_entries);
  r.post("/", create_time_entry);
  r.get("/summary", summarize_time_entries);
  r.del("/:id", delete_time_entry);
  return r;
}

Router build_workbench_router(AnnualReportPdfProducer produce) {
  Router r;
  r.post("/bulk-workflow", bulk_set_workflow_status);
  r.post("/bulk-jaarrekening", bulk_annual_reports_zip(std::move(produce)));
  return r;
}

Router build_workbench_router() {
  return build_workbench_router([](const AppState&, const std::string&, std::int32_t, bool, bool)
                                    -> std::pair<std::string, std::string> {
    throw core::ApiError::internal("the annual report renderer is not available");
  });
}

Router build_questions_router() {
  Router r;
  r.get("/transactions/:id/questions", list_question_messages);
  r.post("/transactions/:id/questions", post_question_message);
  r.post("/transactions/:id/questions/resolve", resolve_question_thread);
  r.post("/transactions/:id/questions/reopen", reopen_question_thread);
  r.get("/questions/threads", list_question_threads);
  return r;
}

}  // namespace morvinta::workbench
