// POST "/api/v1/demo/seed": the demo data set for one company.
#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/companies/demo_fixture.hpp"
#include "modules/companies/handlers.hpp"
#include "modules/companies/records.hpp"
#include "storage-sqlite/audit_log.hpp"

namespace morvinta::companies {
using namespace morvinta::http;

Response seed_demo(RequestContext& ctx) {
  const auto body = ctx.body<SeedBody>();
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, "admin.settings");
  // A wipe deletes a company's books: it must name the company, never fall
  // back to "default".
  if (body.wipe_existing && !body.company_id) throw core::ApiError::validation("error.demo.company_required");
  const std::string company = ctx.company();
  const auto summary = seed_demo_fixture(pool, company, body.wipe_existing);
  if (body.wipe_existing) {
    storage::record_audit_event(pool, company, "demo_wipe", "company", company,
                                "Demo data replaced the company's bookings, templates, relations, journals and accounts");
  }
  nlohmann::ordered_json out;
  out["status"] = "seeded";
  out["company_id"] = company;
  out["accounts"] = summary.accounts;
  out["journals"] = summary.journals;
  out["relations"] = summary.relations;
  out["transactions"] = summary.transactions;
  out["templates"] = summary.templates;
  return Response::json(out);
}

}  // namespace morvinta::companies
