// POST "/api/v1/workbench/bulk-workflow": one workflow stage for many client
// companies at once. All companies change in one write transaction together
// with the action's audit row, so a failure leaves every company as it was.
#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "http/app_state.hpp"
#include "http/errors.hpp"
#include "http/guards.hpp"
#include "modules/companies/workflow_status.hpp"
#include "modules/workbench/handlers.hpp"
#include "modules/workbench/records.hpp"
#include "modules/workbench/selection.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::workbench {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// One entry of the answer's "failed" list; the key tells the client why this company was left
// unchanged.
Json failure(const std::string& company_id, const char* error_key) {
  Json f;
  f["company_id"] = company_id;
  f["error_key"] = error_key;
  return f;
}

}  // namespace

// A company that is missing or a scenario is listed as failed and the others still change; only an
// exception undoes the whole action.
Response bulk_set_workflow_status(RequestContext& ctx) {
  const auto body = ctx.body<BulkWorkflowBody>();
  if (body.company_ids.empty()) throw ApiError::validation("error.workbench.no_clients_selected");
  if (!companies::is_workflow_status(body.status)) {
    throw ApiError::validation("error.workflow.invalid_status|status=" + error_param(body.status));
  }
  // Runs over the whole selection before the transaction opens, so a refusal here comes before any
  // write.
  require_selection_access(ctx, body.company_ids, "booking.review");
  const auto& app = ctx.app();
  const auto user = session_user_from_header(app, ctx.request.headers);
  // Taken once, so all companies of one action carry the same moment.
  const std::string at = core::format_rfc3339_utc(core::now());

  std::uint64_t updated = 0;
  Json failed = Json::array();
  storage::with_storage_errors([&] {
    auto lease = app.pool->acquire();
    // Opened before the first company is looked at, so the kind that is checked and the row that
    // is updated belong to the same transaction.
    storage::WriteTransaction tx(lease);
    for (const auto& id : body.company_ids) {
      const auto kind = company_kind(lease, id);
      if (kind == CompanyKind::Missing) {
        failed.push_back(failure(id, "error.company.not_found"));
        continue;
      }
      if (kind == CompanyKind::Scenario) {
        failed.push_back(failure(id, "error.workbench.scenario_excluded"));
        continue;
      }
      // All four columns are set each time, so an earlier note does not survive the change.
      storage::CachedQuery u(lease,
                             "UPDATE companies SET workflow_status = ?1, workflow_status_at = ?2, workflow_status_by = "
                             "?3, workflow_note = ?4 WHERE id = ?5");
      u->bind(1, body.status);
      u->bind(2, at);
      storage::bind_optional(*u, 3, user);
      storage::bind_optional(*u, 4, body.note);
      u->bind(5, id);
      // Adds the number of rows the update touched. An id listed twice is updated twice and counts
      // as 2.
      updated += static_cast<std::uint64_t>(u->exec());
    }
    // Must come before the commit to share the companies' fate. Five ids with one missing and one
    // scenario give "count=3 failed=2"; the row is written even when nothing was updated.
    storage::append_audit_log_in(lease, "system", std::nullopt, "bulk_workflow_status", "company",
                                 std::to_string(updated),
                                 "status=" + body.status + " count=" + std::to_string(updated) +
                                     " failed=" + std::to_string(failed.size()));
    tx.commit();
  });

  Json out;
  out["status"] = "applied";
  out["updated"] = updated;
  out["failed"] = std::move(failed);
  out["new_status"] = body.status;
  return Response::json(out);
}

}  // namespace morvinta::workbench
