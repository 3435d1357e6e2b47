// Journals (list, create through the approval gate, change, delete while
// empty) and the journals router.
#include "modules/journal/handlers.hpp"

#include "http/app_state.hpp"
#include "modules/approvals/master_data_gate.hpp"
#include "http/guards.hpp"
#include "modules/journal/journal_records.hpp"
#include "modules/journal/opening_balance.hpp"
#include "storage-sqlite/journal_repo.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

using Json = nlohmann::ordered_json;

Response list_journals_handler(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  return Response::json(records::to_json(storage::list_journals(*ctx.app().pool, query_company(ctx))));
}

Response create_journal_handler(RequestContext& ctx) {
  auto journal = ctx.body<core::Journal>();
  auto& pool = *ctx.app().pool;
  journal.company_id = resolve_company_access(ctx.app(), ctx.request.headers, journal.company_id);
  require_permission(ctx, journal.company_id, "journal.manage");

  // A gate that cannot decide lets the creation through, as though no rule
  // had matched.
  const auto gate = approvals::gate_entity_change(pool, journal.company_id, "journal", "create", std::nullopt,
                                                  records::to_json_text(journal), std::nullopt);
  if (gate.kind == approvals::GateOutcome::Kind::Pending) {
    return Response::json(Json{{"status", "pending_approval"}, {"pending_change_id", gate.pending_change_id}});
  }
  storage::insert_journal(pool, journal);
  return Response::json(Json{{"status", "created"}, {"id", journal.id}});
}

Response update_journal_handler(RequestContext& ctx) {
  auto journal = ctx.body<core::Journal>();
  journal.company_id = resolve_company_access(ctx.app(), ctx.request.headers, journal.company_id);
  require_permission(ctx, journal.company_id, "journal.manage");
  storage::update_journal(*ctx.app().pool, journal);
  return Response::json(Json{{"status", "updated"}});
}

Response delete_journal_handler(RequestContext& ctx) {
  const auto query = ctx.query<TextIdCompanyQuery>();
  const std::string company = query_company(ctx);
  require_permission(ctx, company, "journal.manage");
  storage::delete_journal(*ctx.app().pool, company, query.id.value_or(""));
  return Response::json(Json{{"status", "deleted"}});
}

}  // namespace morvinta::journal
