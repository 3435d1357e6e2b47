// The "/api/v1/relations" router: the searchable, paged list of a company's
// customers and suppliers, one relation, and its changes through the
// approval gate. The relation and its bank accounts are always written in
// one transaction by the repository.
#include "modules/relations/routes.hpp"

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/records/paginated.hpp"
#include "http/route_helpers.hpp"
#include "modules/relations/handlers.hpp"
#include "modules/relations/records.hpp"
#include "core/api_error.hpp"
#include "core/code_fields.hpp"
#include "modules/relations/service.hpp"
#include "storage-sqlite/relation_repo.hpp"

namespace morvinta::relations {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

constexpr std::string_view kEntity = "Relation";
constexpr std::string_view kGateEntity = "relation";
constexpr std::string_view kManage = "relations.manage";

}  // namespace

Response handle_list_relations(RequestContext& ctx) {
  const auto q = ctx.query<RelationListQuery>();
  const std::uint32_t page = q.page.value_or(1);
  const std::uint32_t per_page = q.per_page.value_or(50);
  auto result = storage::list_relations(*ctx.app().pool, query_company(ctx), q.search,
                                        list_page(page, per_page, q.sort_by, q.sort_dir));
  // The page as asked for: page 0 stays 0 in the reply.
  result.page = page;
  result.per_page = per_page;
  return Response::json(records::to_json(result));
}

Response handle_get_relation(RequestContext& ctx) {
  const auto q = ctx.query<IdCompanyQuery>();
  return Response::json(records::to_json(load_relation(ctx, query_company(ctx), q.id.value_or(""))));
}

Response handle_create_relation(RequestContext& ctx) {
  auto relation = ctx.body<core::Relation>();
  relation.company_id = change_company(ctx, relation.company_id, kManage);
  ::morvinta::relations::validate_relation(relation);
  core::refuse_unfit_identifier("Relation ID", relation.id);  // before a change held for approval
  const auto held = gated_change(ctx, relation.company_id, kGateEntity, "create", std::nullopt,
                                 records::to_json_text(relation), [&](storage::Lease& conn) {
                                   if (storage::relation_exists(conn, relation.company_id, relation.id)) {
                                     throw ApiError::already_exists(std::string(kEntity), relation.id);
                                   }
                                   storage::insert_relation(conn, relation);
                                 });
  if (held) return pending_approval_reply(*held);
  return created_reply(relation.id);
}

Response handle_update_relation(RequestContext& ctx) {
  auto relation = ctx.body<core::Relation>();
  relation.company_id = change_company(ctx, relation.company_id, kManage);
  ::morvinta::relations::validate_relation(relation);
  if (!storage::relation_exists(*ctx.app().pool, relation.company_id, relation.id)) {
    throw ApiError::not_found(std::string(kEntity), relation.id);
  }
  if (const auto held = gated_change(ctx, relation.company_id, kGateEntity, "update", relation.id,
                                     records::to_json_text(relation),
                                     [&](storage::Lease& conn) { storage::update_relation(conn, relation); })) {
    return pending_approval_reply(*held);
  }
  return Response::json(Json{{"status", "updated"}});
}

Response handle_delete_relation(RequestContext& ctx) {
  const auto q = ctx.query<IdCompanyQuery>();
  const std::string company = query_company(ctx);
  const std::string id = q.id.value_or("");
  if (!storage::relation_exists(*ctx.app().pool, company, id)) throw ApiError::not_found(std::string(kEntity), id);
  Json payload;
  payload["id"] = id;
  if (const auto held = gated_change(ctx, company, kGateEntity, "delete", id, payload.dump(),
                                     [&](storage::Lease& conn) { storage::delete_relation(conn, company, id); })) {
    return pending_approval_reply(*held);
  }
  return Response::json(Json{{"status", "deleted"}});
}

core::Relation load_relation(RequestContext& ctx, const std::string& company, const std::string& code) {
  auto relation = ::morvinta::relations::get_relation_checked(*ctx.app().pool, company, code);
  if (!relation) throw ApiError::not_found(std::string(kEntity), code);
  return std::move(*relation);
}

}  // namespace morvinta::relations
