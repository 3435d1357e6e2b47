/*
 * Settles which company a request acts on and whether the caller may do so, and supplies the year
 * check, the row delete and the JSON reply that the handlers share. A handler first gets its
 * company here and passes the returned id on to its queries. The key depends on the kind of
 * request: viewing and changing ask for different permissions. Refusals are thrown, so code after
 * these calls runs only for an allowed request.
 */
#include "modules/annual_report/frame.hpp"

#include "core/api_error.hpp"
#include "http/guards.hpp"
#include "http/request_identity.hpp"
#include "http/app_state.hpp"
#include "http/route_helpers.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::annual_report {

std::string reading_company(http::RequestContext& ctx) {
  std::string company = http::query_company(ctx);
  http::require_permission(ctx, company, kViewKey);
  return company;
}

std::string changing_company(http::RequestContext& ctx) {
  std::string company = http::query_company(ctx);
  http::require_permission(ctx, company, kManageKey);
  return company;
}

std::string changing_company(http::RequestContext& ctx, const std::optional<std::string>& requested) {
  return http::change_company(ctx, requested, kManageKey);
}

std::string listed_company(http::RequestContext& ctx, const std::string& company) {
  // Applies only if the query itself names a company: an item for any other company is then
  // refused at once, even if the caller has access to it. Otherwise each item is judged on its own
  // below.
  if (http::requested_company(ctx.request.query) && company != ctx.company()) {
    throw core::ApiError::access_denied("error.access_denied.company");
  }
  std::string checked = http::resolve_company_access(ctx, company);
  http::require_permission(ctx, checked, kManageKey);
  return checked;
}

void check_year(std::int64_t year) {
  if (year < 1 || year > 9999) throw core::ApiError::validation("Invalid year: " + std::to_string(year));
}

namespace {

// One body serves text and integer ids, as bind accepts both. Deleting nothing still commits and
// returns 0, which leaves it to the caller to answer not found.
template <class Id>
int delete_row(http::RequestContext& ctx, const std::string& sql, const Id& id, const std::string& company) {
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease, sql);
    q->bind(1, id);
    q->bind(2, company);
    const int deleted = q->exec();
    tx.commit();
    return deleted;
  });
}

}  // namespace

int delete_company_row(http::RequestContext& ctx, const std::string& sql, const std::string& id,
                       const std::string& company) {
  return delete_row(ctx, sql, id, company);
}

int delete_company_row(http::RequestContext& ctx, const std::string& sql, std::int64_t id, const std::string& company) {
  return delete_row(ctx, sql, id, company);
}

http::Response reply(const Json& body) { return http::Response::json(body); }

}  // namespace morvinta::annual_report
