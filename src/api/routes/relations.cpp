// The "/api/v1/relations" router: the searchable, paged list of a company's
// customers and suppliers, one relation, and its changes through the
// approval gate. The relation and its bank accounts are always written in
// one transaction by the repository.
#include "api/routes/relations.hpp"

#include "api/app_state.hpp"
#include "api/approvals/master_data_gate.hpp"
#include "api/guards.hpp"
#include "api/routes/ledger_common.hpp"
#include "api/routes/relations_handlers.hpp"
#include "api/routes/relations_records.hpp"
#include "core/api_error.hpp"
#include "relations/service.hpp"
#include "storage-sqlite/relation_repo.hpp"

namespace morvinta::api::routes {

namespace relations {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

constexpr std::string_view kEntity = "Relation";
// The gate is given this lower-case name, while error answers carry the capitalised one above; the
// two are separate keys and must not be swapped.
constexpr std::string_view kGateEntity = "relation";
constexpr std::string_view kManage = "relations.manage";

Response handle_list_relations(RequestContext& ctx) {
  const auto q = ctx.query<RelationListQuery>();
  const std::uint32_t page = q.page.value_or(1);
  const std::uint32_t per_page = q.per_page.value_or(50);
  // list_page adjusts only what storage sees. The answer below repeats the page and per_page of
  // the request, or 1 and 50 when they were left out.
  const auto result = storage::list_relations(*ctx.app().pool, query_company(ctx), q.search,
                                              list_page(page, per_page, q.sort_by, q.sort_dir));
  return Response::json(paginated_json(records::to_json(result.items), result.total, page, per_page));
}

Response handle_get_relation(RequestContext& ctx) {
  const auto q = ctx.query<IdCompanyQuery>();
  // A missing id is looked up as empty text, so it takes the same path as an unknown one: if
  // nothing is found, the answer is not found.
  const std::string id = q.id.value_or("");
  const auto relation = ::morvinta::relations::get_relation_checked(*ctx.app().pool, query_company(ctx), id);
  if (!relation) throw ApiError::not_found(std::string(kEntity), id);
  return Response::json(records::to_json(*relation));
}

// Create and update write into the company the caller was checked for.
std::string body_company(RequestContext& ctx, core::Relation& relation) {
  // The resolved company replaces the one from the body before anything else reads the relation.
  // The permission check, the gate's payload and the later write therefore all name the same
  // company; serialising or writing the relation before this call would use the caller's unchecked
  // value.
  relation.company_id = resolve_company_access(ctx.app(), ctx.request.headers, relation.company_id);
  require_permission(ctx.app(), ctx.request.headers, relation.company_id, kManage);
  return relation.company_id;
}

Response handle_create_relation(RequestContext& ctx) {
  auto relation = ctx.body<core::Relation>();
  const std::string company = body_company(ctx, relation);
  // The gate gets no id for a create, because there is no existing record to refer to; update and
  // delete pass theirs. The payload is the whole relation as JSON, taken after body_company has
  // set its company.
  const auto outcome = approvals::gate_entity_change(*ctx.app().pool, company, kGateEntity, "create", std::nullopt,
                                                     records::to_json_text(relation), std::nullopt);
  // A pending change ends the request here, with nothing written to the relation itself.
  if (held_back(outcome)) return pending_reply(outcome);
  ::morvinta::relations::validate_relation(relation);
  // The id comes from the caller, so a taken one is answered as already existing before the insert
  // is tried.
  if (storage::relation_exists(*ctx.app().pool, company, relation.id)) {
    throw ApiError::already_exists(std::string(kEntity), relation.id);
  }
  storage::insert_relation(*ctx.app().pool, relation);
  Json out;
  out["status"] = "created";
  out["id"] = relation.id;
  return Response::json(out);
}

Response handle_update_relation(RequestContext& ctx) {
  auto relation = ctx.body<core::Relation>();
  const std::string company = body_company(ctx, relation);
  // The id of the record to change is the one in the body; the path and the query carry none.
  const auto outcome = approvals::gate_entity_change(*ctx.app().pool, company, kGateEntity, "update", relation.id,
                                                     records::to_json_text(relation), std::nullopt);
  if (held_back(outcome)) return pending_reply(outcome);
  ::morvinta::relations::update_relation_checked(*ctx.app().pool, relation);
  return Response::json(Json{{"status", "updated"}});
}

// Company and id come from the query here, so body_company does not apply and the permission is
// checked directly. That check stands before the existence check, so a caller without the
// permission is refused without learning whether the id exists.
Response handle_delete_relation(RequestContext& ctx) {
  const auto q = ctx.query<IdCompanyQuery>();
  const std::string company = query_company(ctx);
  require_permission(ctx.app(), ctx.request.headers, company, kManage);
  const std::string id = q.id.value_or("");
  // Checked ahead of the gate, so that no change is left waiting for approval on a relation that
  // is not there.
  if (!storage::relation_exists(*ctx.app().pool, company, id)) throw ApiError::not_found(std::string(kEntity), id);
  // A delete has no record to send along, so the payload holds just the id.
  Json payload;
  payload["id"] = id;
  const auto outcome = approvals::gate_entity_change(*ctx.app().pool, company, kGateEntity, "delete", id,
                                                     payload.dump(), std::nullopt);
  if (held_back(outcome)) return pending_reply(outcome);
  storage::delete_relation(*ctx.app().pool, company, id);
  return Response::json(Json{{"status", "deleted"}});
}

}  // namespace

}  // namespace relations

Router build_relations_router() {
  Router r;
  // None of these paths has an id segment: get and delete read the id from the query, create and
  // update from the body.
  r.get("/", relations::handle_list_relations);
  r.post("/", relations::handle_create_relation);
  r.get("/get", relations::handle_get_relation);
  r.put("/update", relations::handle_update_relation);
  r.del("/delete", relations::handle_delete_relation);
  r.get("/lookup-kvk", relations::handle_lookup_kvk);
  r.get("/gdpr-export", relations::handle_gdpr_export);
  r.post("/gdpr-erase", relations::handle_gdpr_erase);
  return r;
}

}  // namespace morvinta::api::routes
