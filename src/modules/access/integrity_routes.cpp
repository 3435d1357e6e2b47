// The "/api/v1/integrity" routes: the stored outcome of a company's last
// ledger check, a check run at once, and the rows migrations set aside.
#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/access/handlers.hpp"
#include "modules/access/integrity.hpp"
#include "modules/access/records.hpp"
#include "storage-sqlite/rows_set_aside.hpp"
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

// Every row a migration set aside, of one company when the query names one,
// each with the row that kept its key: the installation's administrator
// reads them here, not in a dump of the database.
Response list_rows_set_aside(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, "admin.audit");
  const auto rows = [&] {
    auto lease = pool.acquire();
    return storage::list_rows_set_aside(lease, q.company_id);
  }();
  const auto parsed = [](const std::string& text) {
    auto value = Json::parse(text, nullptr, false);
    return value.is_discarded() ? Json(text) : value;  // a text that is no JSON is shown as it stands
  };
  Json list = Json::array();
  for (const auto& r : rows) {
    Json item;
    item["id"] = r.id;
    item["set_aside_by"] = r.set_aside_by;
    item["table_name"] = r.table_name;
    item["company_id"] = r.company_id;
    item["reason"] = r.reason;
    item["row"] = parsed(r.row_json);
    item["kept"] = r.kept_json ? parsed(*r.kept_json) : Json(nullptr);
    item["set_aside_at"] = r.set_aside_at;
    list.push_back(std::move(item));
  }
  Json out;
  out["total"] = list.size();
  out["rows"] = std::move(list);
  return Response::json(out);
}

}  // namespace morvinta::access
