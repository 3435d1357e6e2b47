// The "/api/v1/integrity" routes: the stored outcome of a company's last
// ledger check, and a check run at once.
#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/access/handlers.hpp"
#include "modules/access/integrity.hpp"
#include "modules/access/records.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::access {
using namespace morvinta::http;

namespace {

using Json = nlohmann::ordered_json;

// The company's own value only: another company's outcome says nothing
// about this one.
std::optional<std::string> own_setting(storage::Pool& pool, const std::string& company, const char* key) {
  try {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2");
    q->bind(1, company);
    q->bind(2, key);
    if (q->executeStep()) return q->getColumn(0).getString();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

Response integrity_status(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  const std::string company = ctx.company();
  auto& pool = *ctx.app().pool;
  const std::string last = own_setting(pool, company, "integrity_last_check").value_or("");
  const std::string off = own_setting(pool, company, "integrity_off_amount").value_or("0");
  const std::string unreadable = own_setting(pool, company, "integrity_unreadable_lines").value_or("0");
  const std::string off_chart = own_setting(pool, company, "integrity_lines_off_chart").value_or("0");
  const auto amount = core::Decimal::try_parse(off);
  Json out;
  out["company_id"] = company;
  out["last_check"] = last;
  out["off_amount"] = off;
  out["balanced"] = amount && amount->is_zero() && unreadable == "0" && off_chart == "0";
  return Response::json(out);
}

Response integrity_check_now(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  require_admin_permission(*ctx.app().pool, ctx.request.headers, "admin.audit");
  ctx.app().action_limiter->hit_or_refuse(rate_limit_client_key(ctx.request.headers), "integrity_check_now",
      "error.rate_limited");
  const std::string company = q.company_id.value_or("default");
  const auto result = check_company_integrity(*ctx.app().pool, company);
  Json out;
  out["company_id"] = company;
  out["off_amount"] = result.difference.to_string();
  out["balanced"] = result.balanced();
  return Response::json(out);
}

}  // namespace morvinta::access
