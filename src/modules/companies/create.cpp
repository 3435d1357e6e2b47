// Creating a company: its row, the twelve periods of the current year, its
// system groups and the creator's memberships, all in one transaction.

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/access/catalogue.hpp"
#include "http/route_helpers.hpp"
#include "modules/companies/handlers.hpp"
#include "modules/companies/records.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::companies {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

void run(SQLite::Database& db, const char* sql, const std::string& a, const std::string& b) {
  SQLite::Statement q(db, sql);
  q.bind(1, a);
  q.bind(2, b);
  q.exec();
}

}  // namespace

bool is_valid_company_id(std::string_view id) {
  if (id.empty() || id.size() > 64 || id.front() == '.') return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool is_reserved_company_id(std::string_view id) { return core::iequals_ascii(id, "system"); }

Response create_company(RequestContext& ctx) {
  const auto body = ctx.body<CreateCompanyBody>();
  auto& pool = *ctx.app().pool;
  const std::string creator = require_admin_permission(pool, ctx.request.headers, "admin.companies");
  const std::string trimmed_id = core::trim_unicode(body.id);
  if (trimmed_id.empty() || core::trim_unicode(body.name).empty()) {
    throw ApiError::validation("error.company.id_name_required");
  }
  if (is_reserved_company_id(trimmed_id)) throw ApiError::validation("error.company.reserved_system");
  // The id travels in paths, file names and headers: a plain, short token.
  if (!is_valid_company_id(body.id)) throw ApiError::validation("error.company.invalid_id");
  Json payload;
  payload["id"] = body.id;
  payload["name"] = body.name;
  const unsigned start_month =
      storage::fiscal_year_start_month(storage::get_setting(pool, "default", "fiscal_year_start_month", "1"));
  const std::int32_t year = core::local_date(core::now()).year();
  // The gate and the change share one write transaction: a change the rules
  // hold is never made, and one they let pass is made as they saw it.
  const auto held = gated_change(ctx, "default", "company", "create", std::nullopt, payload.dump(), [&](storage::Lease& lease) {
    {
      SQLite::Statement exists(lease.db(), "SELECT 1 FROM companies WHERE id = ?1");
      exists.bind(1, body.id);
      if (exists.executeStep()) throw ApiError::validation("error.company.exists");
    }
    run(lease.db(), "INSERT INTO companies (id, name) VALUES (?1, ?2)", body.id, body.name);
    storage::ensure_fiscal_periods(lease, body.id, year, start_month);
    access::seed_company_groups(lease.db(), body.id);
    run(lease.db(),
        "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
        "SELECT ?1, ?2, id FROM groups WHERE company_id = ?1 AND name = 'Admin'",
        body.id, creator);
    run(lease.db(), "INSERT OR IGNORE INTO user_companies (company_id, user_id) VALUES (?1, ?2)", body.id, creator);
  });
  if (held) return pending_approval_reply(*held);
  Json out;
  out["status"] = "created";
  out["id"] = body.id;
  return Response::json(out);
}

}  // namespace morvinta::companies
