// The OB rubriek mapping (the company's stored rubrieken) and the OB return
// worksheet computed with it.
#include "modules/vat/handlers.hpp"

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "modules/vat/ob_mapping.hpp"
#include "modules/vat/ob_worksheet.hpp"
#include "modules/vat/records.hpp"
#include "modules/vat/row_records.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::vat {

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

// Lists stored rows only: a company that saved nothing gets an empty list, although the worksheet
// then works with the built-in mapping.
Response get_ob_mapping(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  const auto stored = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    return stored_ob_mapping(lease, query_company(ctx));
  });
  std::vector<ObRubriekMappingItem> items;
  for (const auto& [rubriek, entry] : stored) items.push_back({rubriek, entry.account_ids, entry.description});
  Json out;
  out["items"] = records::to_json(items);
  return Response::json(out);
}

Response save_ob_mapping(RequestContext& ctx) {
  const auto body = ctx.body<SaveObMappingBody>();
  const std::string company = change_company(ctx, body.company_id, "ledger.manage");
  // save_ob_rubriek brings its own transaction and error handling. An account conflict throws
  // here, before a "saved" reply is built.
  save_ob_rubriek(*ctx.app().pool, company, body.rubriek, body.account_ids, body.description.value_or(""));
  Json out;
  out["status"] = "saved";
  out["rubriek"] = body.rubriek;
  // The number of accounts in the request, not the accounts themselves.
  out["accounts"] = body.account_ids.size();
  return Response::json(out);
}

// The lease, the read transaction and the mapping are handled inside compute_ob_worksheet, so a
// stored mapping with an account in two rubrieken makes this request fail instead of giving
// figures.
Response get_ob_worksheet(RequestContext& ctx) {
  const auto q = ctx.query<ObWorksheetQuery>();
  const auto sheet = compute_ob_worksheet(*ctx.app().pool, query_company(ctx), q.fiscal_year, q.from_period,
                                          q.to_period);
  return Response::json(ob_worksheet_json(sheet));
}

}  // namespace morvinta::vat
