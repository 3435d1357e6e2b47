// Booking templates by hand: one template today, or the company's
// recurring run.
#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "http/errors.hpp"
#include "http/guards.hpp"
#include "modules/templates/handlers.hpp"
#include "modules/templates/records.hpp"
#include "modules/templates/recurring.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::templates {
using namespace morvinta::http;

using Json = nlohmann::ordered_json;

// Reads the template first and books it afterwards, with the lease given back in between, because
// book_template takes the pool and not an open lease. The date handed over is today's local date;
// the template's next_run_date is not read here.
Response run_one_template(RequestContext& ctx) {
  const auto body = ctx.body<RunOneBody>();
  const std::string company = ctx.company();
  auto& pool = *ctx.app().pool;
  const auto row = storage::with_storage_errors([&]() -> std::optional<std::pair<std::string, std::string>> {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, "SELECT journal_id, lines FROM booking_templates WHERE company_id = ?1 AND id = ?2");
    q->bind(1, company);
    q->bind(2, body.id);
    // No row stands for an unknown id as well as for a template of another company; both end in
    // the same not_found below.
    if (!q->executeStep()) return std::nullopt;
    // The texts are copied out while the statement still stands on its row.
    return std::make_pair(q->getColumn(0).getString(), q->getColumn(1).getString());
  });
  if (!row) throw core::ApiError::not_found("BookingTemplate", body.id);
  const std::int64_t id =
      book_template(pool, company, body.id, row->first, row->second, core::local_date(core::now()));
  return Response::json({{"status", "created"}, {"transaction_id", id}});
}

// Answers "ok" even when some templates failed, so a caller has to look at failed as well as at
// status.
Response run_recurring_templates(RequestContext& ctx) {
  const auto body = ctx.body<RunBody>();
  const std::string company = ctx.company();
  const auto run = run_recurring_for_company(*ctx.app().pool, company, core::local_date(core::now()));
  Json list = Json::array();
  for (const auto& item : run.items) {
    list.push_back({{"template_id", item.template_id},
                    {"created_transaction_ids", item.created_transaction_ids},
                    {"next_run_date", item.next_run_date}});
  }
  // What did not run is answered beside what did, as the other bulk
  // routes do: the template and why, a database failure by its key only.
  Json failed = Json::array();
  for (const auto& f : run.failures) failed.push_back({{"template_id", f.template_id}, {"error", failure_text(f.error)}});
  Json out;
  out["status"] = "ok";
  // The size is read before the list is moved into items. It counts templates and not
  // transactions: two templates that made three transactions between them give 2.
  out["count"] = list.size();
  out["items"] = std::move(list);
  out["failed"] = std::move(failed);
  return Response::json(out);
}

}  // namespace morvinta::templates
