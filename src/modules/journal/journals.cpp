// Journals (list, create through the approval gate, change, delete while
// empty) and the journals router.
#include "modules/journal/handlers.hpp"

#include "core/api_error.hpp"
#include "core/code_fields.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "modules/journal/journal_records.hpp"
#include "modules/journal/opening_balance.hpp"
#include "storage-sqlite/journal_repo.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

using Json = nlohmann::ordered_json;

// The parsed query is discarded; the company used for the list comes from query_company.
Response list_journals_handler(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  return Response::json(records::to_json(storage::list_journals(*ctx.app().pool, query_company(ctx))));
}

Response create_journal_handler(RequestContext& ctx) {
  auto journal = ctx.body<core::Journal>();
  auto& pool = *ctx.app().pool;
  // Overwrites whatever company the body named. This must precede the gate, because both the
  // serialized journal and the insert use it.
  journal.company_id = ctx.company();

  (void)pool;
  core::refuse_unfit_identifier("Journal ID", journal.id);  // before a change held for approval
  // The gate gets the journal twice: as JSON text describing the change, and as a callback that
  // inserts it on the connection it is handed. A returned value means the change is held, so the
  // reply is pending instead of "created".
  if (const auto held = gated_change(ctx, journal.company_id, "journal", "create", std::nullopt,
                                     records::to_json_text(journal),
                                     [&](storage::Lease& conn) { storage::insert_journal(conn, journal); })) {
    return pending_approval_reply(*held);
  }
  return Response::json(Json{{"status", "created"}, {"id", journal.id}});
}

Response update_journal_handler(RequestContext& ctx) {
  auto journal = ctx.body<core::Journal>();
  journal.company_id = ctx.company();
  // Looked up by company and id together, so another company's journal with the same id counts as
  // not found.
  if (!storage::get_journal(*ctx.app().pool, journal.company_id, journal.id)) {
    throw core::ApiError::not_found("Journal", journal.id);
  }
  storage::update_journal(*ctx.app().pool, journal);
  return Response::json(Json{{"status", "updated"}});
}

Response delete_journal_handler(RequestContext& ctx) {
  const auto query = ctx.query<IdCompanyQuery>();
  const std::string company = query_company(ctx);
  // A missing id goes through the same lookup as an empty string, without a separate error.
  const std::string id = query.id.value_or("");
  if (!storage::get_journal(*ctx.app().pool, company, id)) throw core::ApiError::not_found("Journal", id);
  // The handler itself has checked only that the journal exists, not whether it holds bookings.
  storage::delete_journal(*ctx.app().pool, company, id);
  return Response::json(Json{{"status", "deleted"}});
}

}  // namespace morvinta::journal
