// The one place that lists the module's paths.
#include "modules/workbench/routes.hpp"

#include "core/api_error.hpp"
#include "modules/workbench/handlers.hpp"

namespace morvinta::workbench {
using namespace morvinta::http;

// Each path pairs its handler with a portal rule: both reads share client.view, while marking a
// booking private and uploading each have a key of their own.
Router build_client_portal_router() {
  Router r;
  r.get("/dashboard", client_dashboard, portal("client.view"));
  r.get("/transactions", list_client_transactions, portal("client.view"));
  r.post("/transactions/:id/toggle-private", toggle_transaction_private, portal("client.tag_private"));
  // The size given is 65,536 bytes (64 * 1024) above kMaxClientUploadRequestBytes.
  r.spooled_upload("POST", "/upload", kMaxClientUploadRequestBytes + 64 * 1024, upload_client_documents, portal("client.upload"));
  return r;
}

Router build_time_entries_router() {
  Router r;
  r.get("/", list_time_entries, member());
  r.post("/", create_time_entry, needs("booking.create"));
  r.get("/summary", summarize_time_entries, member());
  // The path carries only the entry's id, so company_of names the record kind and the path
  // parameter from which the company is to be found.
  r.del("/:id", delete_time_entry, needs("booking.create").company_of("time_entry", "id"));
  return r;
}

// The producer is taken by value and moved into the handler that bulk_annual_reports_zip returns,
// so the route keeps it after this function ends.
Router build_workbench_router(AnnualReportPdfProducer produce) {
  Router r;
  r.post("/bulk-workflow", bulk_set_workflow_status, each_company("company_ids", "booking.review"));
  r.post("/bulk-jaarrekening", bulk_annual_reports_zip(std::move(produce)), each_company("company_ids", "report.export"));
  return r;
}

Router build_workbench_router() {
  // The lambda selects the overload with a parameter, so this does not call itself. Its return
  // type is spelled out because a body that only throws would deduce void.
  return build_workbench_router([](const AppState&, const std::string&, std::int32_t, bool, bool)
                                    -> std::pair<std::string, std::string> {
    throw core::ApiError::internal("the annual report renderer is not available");
  });
}

// Clients and staff share the question threads: reading takes a key of
// either's reading, writing the portal's key or a booking key; resolving and
// reopening are the accountant's, as the handlers judge by role.
Router build_questions_router() {
  // Lambdas, so that each route below gets a freshly built rule.
  const auto reads = [] { return any_key_of(needs("client.view"), {"report.view"}).refused_with_403(); };
  const auto writes = [] {
    return any_key_of(portal("client.view"), {"booking.review", "booking.update", "booking.create"}).refused_with_403();
  };
  Router r;
  r.get("/transactions/:id/questions", list_question_messages, reads());
  r.post("/transactions/:id/questions", post_question_message, writes());
  // A portal client with client.view passes this rule, so refusing clients here and on reopen
  // rests on the handlers' role check.
  r.post("/transactions/:id/questions/resolve", resolve_question_thread, writes());
  r.post("/transactions/:id/questions/reopen", reopen_question_thread, writes());
  r.get("/questions/threads", list_question_threads, reads());
  return r;
}

}  // namespace morvinta::workbench
