// VAT codes: a company's list, and the create, change and delete that keep
// it. The dated rates of a code go with it through their cascading key.
#include "modules/vat/handlers.hpp"

#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "modules/vat/records.hpp"
#include "modules/vat/replies.hpp"
#include "storage-sqlite/vat_repo.hpp"

namespace morvinta::vat {

Response get_vat_codes(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  return Response::json(rec::to_json(storage::list_vat_codes(*ctx.app().pool, query_company(ctx))));
}

Response create_vat_code(RequestContext& ctx) {
  auto code = ctx.body<core::VatCode>();
  // The company that change_company returns replaces the one in the body, so the row is written
  // under that company. This has to come before the insert, which takes the company from the
  // record.
  code.company_id = change_company(ctx, code.company_id, "ledger.manage");
  storage::insert_vat_code(*ctx.app().pool, code);
  return status_reply("created");
}

Response modify_vat_code(RequestContext& ctx) {
  auto code = ctx.body<core::VatCode>();
  code.company_id = change_company(ctx, code.company_id, "ledger.manage");
  // Looked up under the company settled above, so that a code unknown there answers not_found
  // instead of "updated". The id itself comes from the body and serves as the key, so a code
  // cannot be renamed here.
  if (!storage::get_vat_code(*ctx.app().pool, code.company_id, code.id)) throw core::ApiError::not_found("VatCode", code.id);
  storage::update_vat_code(*ctx.app().pool, code);
  return status_reply("updated");
}

Response remove_vat_code(RequestContext& ctx) {
  const auto q = ctx.query<IdCompanyQuery>();
  const std::string company = query_company(ctx);
  const std::string id = q.id.value_or("");
  auto& pool = *ctx.app().pool;
  // Deleting is preceded by the same look-up, so a second delete of one code answers not_found and
  // not "deleted".
  if (!storage::get_vat_code(pool, company, id)) throw core::ApiError::not_found("VatCode", id);
  storage::delete_vat_code(pool, company, id);
  return status_reply("deleted");
}

}  // namespace morvinta::vat
