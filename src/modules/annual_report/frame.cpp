#include "modules/annual_report/frame.hpp"

#include "core/api_error.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"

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

void check_year(std::int64_t year) {
  if (year < 1 || year > 9999) throw core::ApiError::validation("Invalid year: " + std::to_string(year));
}

http::Response reply(const Json& body) { return http::Response::json(body); }

}  // namespace morvinta::annual_report
